#pragma once

#include <functional>

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vandrel {

/// The print run's progress window: "Printing progress", always on top,
/// centred on the screen, a bar, a status line and "Cancel". It does not
/// block the other windows.
class TQRProgressForm : public QDialog {
    Q_OBJECT

public:
    explicit TQRProgressForm(QWidget* parent = nullptr);

    /// Acts on multiples of 5 only: the bar moves to value and the status
    /// line reads "N%  Completed". Other values change nothing.
    void SetProgress(int value);

    /// Runs when "Cancel" is clicked.
    std::function<void()> OnCancel;

    QProgressBar* ProgressBar = nullptr;
    QLabel* Info = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void centre();
};

} // namespace vandrel
