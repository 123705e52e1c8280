#include "platform/widgets/TCheckBox.h"

#include "platform/widgets/ErrorBox.h"

namespace vandrel {

TCheckBox::TCheckBox(QWidget* parent)
    : TCheckBox(QString(), parent)
{
}

TCheckBox::TCheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent)
{
    // clicked() comes from the user's click or key only, never from
    // setChecked().
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick) {
            RunHandler([this] { OnClick(this); });
        }
    });
}

} // namespace vandrel
