// The reference for the program's start: a Qt program that shows one empty
// window of the main window's size and does nothing else.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vandrel bare window"));
    window.resize(688, 433);
    window.show();
    return app.exec();
}
