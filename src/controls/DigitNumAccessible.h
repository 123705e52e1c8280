#pragma once

class TDigitNum;

namespace Digitnum {

/// Lets screen readers read every TDigitNum: its value as a number (the
/// value interface) and as text (its name, unless the form names it, and
/// its text). Installed once; calling it again changes nothing.
void InstallAccessible();

/// Tells screen readers that control shows a new value.
void ValueChanged(TDigitNum& control);

} // namespace Digitnum
