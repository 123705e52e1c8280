// Shows the windows a screen-reader test cannot reach through the main
// window: a TDigitNum on a form of its own and the print run's progress
// window part way, until the test ends the process.

#include <QApplication>
#include <QWidget>

#include "controls/DigitNum.h"
#include "platform/report/widgets/TQRProgressForm.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("accessible_controls"));

    QWidget form;
    form.setWindowTitle(QStringLiteral("Contador"));
    form.resize(200, 80);
    auto* digits = new TDigitNum(&form);
    digits->setObjectName(QStringLiteral("DigitNum1"));
    digits->SetNumDigit(6);
    digits->SetCadena(-4207);
    digits->move(10, 10);
    form.show();

    vandrel::TQRProgressForm progress;
    progress.SetProgress(40);
    progress.show();
    return app.exec();
}
