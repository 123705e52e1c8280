#include "platform/widgets/ErrorBox.h"

#include <utility>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/db/EDatabaseError.h"
#include "platform/file/SafeFile.h"
#include "platform/widgets/TApplication.h"

namespace vandrel {

namespace {

MessageBoxHook& hook()
{
    static MessageBoxHook current;
    return current;
}

// The box sits over the window the user was working in, so that the window
// manager keeps it in front; a drop-down calendar closes itself when the box
// appears and cannot own it.
QWidget* ownerWindow()
{
    QWidget* active = QApplication::activeWindow();
    if (active && (active->windowFlags() & Qt::WindowType_Mask) == Qt::Popup)
        return nullptr;
    return active;
}

// Runs a modal box and then hands the activation back to the window the user
// was in, which not every window system does by itself.
int runModal(QMessageBox* box)
{
    const QPointer<QWidget> previous = QApplication::activeWindow();
    box->setWindowModality(Qt::ApplicationModal);
    const int result = box->exec();
    if (previous && previous->isVisible())
        previous->activateWindow();
    return result;
}

} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook newHook)
{
    return std::exchange(hook(), std::move(newHook));
}

QString ErrorBoxText(const QString& message)
{
    // A character beyond the basic plane ends in a low surrogate, whose code
    // is above "." as well: comparing the last code unit is enough.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString ApplicationTitle()
{
    // Like a title never set, a plain application object falls back to the
    // program's name.
    const TApplication* app = TApplication::Instance();
    if (app && !app->Title().isEmpty())
        return app->Title();
    return QCoreApplication::applicationName();
}

void ShowErrorBox(const QString& message)
{
    const QString text = ErrorBoxText(message);
    const QString caption = ApplicationTitle();
    if (hook()) {
        hook()({ MessageBoxKind::Error, text, caption });
        return;
    }
    QPointer<QMessageBox> box
        = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, ownerWindow());
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    runModal(box);
    delete box;
}

namespace {

// The engine's text as its box shows it: what went wrong, the file, the
// detail, each on a line of its own.
QString boxLines(const std::string& message, const std::string& file, const std::string& detail)
{
    QString text = QString::fromStdString(message);
    if (!file.empty()) {
        text += QStringLiteral("\nFile: ") + QString::fromStdString(file);
    }
    if (!detail.empty()) {
        text += u'\n' + QString::fromStdString(detail);
    }
    return text;
}

} // namespace

void ShowException(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const EDatabaseError*>(&error)) {
        ShowErrorBox(boxLines(e->Message(), e->File(), e->Detail()));
    } else if (const auto* e = dynamic_cast<const EFileError*>(&error)) {
        ShowErrorBox(boxLines(e->Message(), e->Path(), e->Detail()));
    } else {
        ShowErrorBox(QString::fromUtf8(error.what()));
    }
}

void ShowCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}

void RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}

bool ConfirmBox(const QString& text, const QString& caption)
{
    if (hook())
        return hook()({ MessageBoxKind::Confirm, text, caption });
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, ownerWindow());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ok->setText(QStringLiteral("OK"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Cancel);
    runModal(box);
    const bool confirmed = box && box->clickedButton() == ok;
    delete box;
    return confirmed;
}

void AlertBox(const QString& text, const QString& caption)
{
    if (hook()) {
        hook()({ MessageBoxKind::Alert, text, caption });
        return;
    }
    // exec() would make the box modal; a loop of our own keeps the caller
    // waiting while every other window stays enabled.
    QPointer<QMessageBox> box
        = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, nullptr);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box->setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box->show();
    loop.exec();
    delete box;
}

} // namespace vandrel
