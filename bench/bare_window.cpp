// The reference for the program's start: a Qt program that shows one empty
// window of the main window's size and does nothing else:
// `vandrel_bare_window WIDTH HEIGHT`.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vandrel bare window"));
    window.resize(argc > 2 ? QString::fromLocal8Bit(argv[1]).toInt() : 688,
        argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 433);
    window.show();
    return app.exec();
}
