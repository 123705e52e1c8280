#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/locale/Errors.h"

namespace vandrel {

/// An error of the table engine or of the data set: its text is the engine's
/// (or the data set's) own. It keeps its parts apart — what went wrong, the
/// file it concerns, the engine's further detail — so that the error box and
/// the tool's error line each put them together their own way; what() is the
/// engine's whole text, the parts one to a line ("File: " before the file),
/// each distinct line once.
class EDatabaseError : public Exception {
public:
    /// An error of no particular file: the message is the whole text.
    explicit EDatabaseError(const std::string& message, int engineCode = 0);
    /// An error concerning `file`; `detail` (the engine's own text) may be
    /// empty, and is left out when it only repeats the message or the file.
    EDatabaseError(const std::string& message, const std::string& file, const std::string& detail,
        int engineCode = 0);

    /// The storage engine's result code (SQLite's extended code), 0 when the
    /// error is the data set's own.
    int EngineCode() const { return m_engineCode; }
    /// Whether another program's lock outlasted the busy wait (the engine's
    /// "busy" or "locked"), so that the work may succeed when tried again.
    bool Locked() const;
    /// What went wrong: "The table file cannot be opened."
    const std::string& Message() const { return m_message; }
    /// The file it concerns; empty when none.
    const std::string& File() const { return m_file; }
    /// The engine's further detail; empty when none.
    const std::string& Detail() const { return m_detail; }

private:
    std::string m_message;
    std::string m_file;
    std::string m_detail;
    int m_engineCode;
};

/// Fills the "%s" holes of a message in order, as the data set's texts are written.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace vandrel
