#pragma once

#include <functional>

#include <QCheckBox>
#include <QString>

namespace vandrel {

/// A check box with its box at the left of its caption; starts unchecked.
///
/// OnClick is raised each time the user checks or unchecks it (mouse click
/// or space bar). setChecked() from code changes the state without raising
/// it, so a handler can put the box back without calling itself again.
class TCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit TCheckBox(QWidget* parent = nullptr);
    TCheckBox(const QString& caption, QWidget* parent = nullptr);

    bool Checked() const { return isChecked(); }

    /// Raised after the user changed the state, with the box as sender.
    std::function<void(QObject* sender)> OnClick;
};

} // namespace vandrel
