#include "platform/report/widgets/TQRProgressForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace vandrel {

namespace {

struct Place {
    int left;
    int top;
    int width;
    int height;
};

constexpr int kClientWidth = 147;
constexpr int kClientHeight = 84;
constexpr Place kBar { 10, 10, kClientWidth - 20, 15 };
constexpr Place kInfo { 0, 28, 145, 13 };
constexpr Place kCancel { 36, 52, 75, 25 };

} // namespace

TQRProgressForm::TQRProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("QRProgressForm"));
    setWindowTitle(QStringLiteral("Printing progress"));
    setModal(false);
    setFixedSize(kClientWidth, kClientHeight);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    // Its percentage is not drawn on it; a screen reader still reads it.
    ProgressBar->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar->setGeometry(kBar.left, kBar.top, kBar.width, kBar.height);

    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setAlignment(Qt::AlignCenter);
    Info->setGeometry(kInfo.left, kInfo.top, kInfo.width, kInfo.height);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(kCancel.left, kCancel.top, kCancel.width, kCancel.height);
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        if (OnCancel) {
            OnCancel();
        }
    });
    centre();
}

void TQRProgressForm::centre()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame is known once the window is shown; until then the client
        // area stands for it.
        QRect frame(QPoint(), frameGeometry().size());
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
}

void TQRProgressForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centre();
}

void TQRProgressForm::SetProgress(int value)
{
    if (value % 5 != 0) {
        return;
    }
    ProgressBar->setValue(value);
    Info->setText(QString::number(value) + QStringLiteral("% ") + QStringLiteral(" Completed"));
}

void TQRProgressForm::reject()
{
    // Escape or the close box: the same as "Cancel", and the window stays
    // until the run has ended.
    if (OnCancel) {
        OnCancel();
    }
}

} // namespace vandrel
