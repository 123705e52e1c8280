#include "platform/widgets/ErrorBox.h"

#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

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

// The box's text as desktop boxes copy it with Ctrl+C: the caption, the
// message and the buttons, each between lines of dashes.
QString boxText(const QMessageBox& box)
{
    const QString rule = QStringLiteral("---------------------------\n");
    QString text = rule + box.windowTitle() + u'\n' + rule + box.text() + u'\n' + rule;
    QStringList buttons;
    for (const QAbstractButton* b : box.buttons()) {
        buttons << b->text();
    }
    return text + buttons.join(QStringLiteral("   ")) + u'\n' + rule;
}

// Ctrl+C anywhere in the box copies its text; the box's own copy does so on
// one platform only.
class BoxCopy : public QObject {
public:
    explicit BoxCopy(QMessageBox* box)
        : QObject(box)
        , m_box(box)
    {
        box->installEventFilter(this);
        for (QWidget* child : box->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy)) {
                event->accept();
                if (event->type() == QEvent::KeyPress) {
                    QGuiApplication::clipboard()->setText(boxText(*m_box));
                }
                return true;
            }
        }
        return false;
    }

private:
    QMessageBox* m_box;
};

// Hands the activation and the keyboard back to the window and the control
// the user was in once the box is gone. Asked for while the box still
// exists, a window manager may give the window the focus and then take it
// away again with the box (evilwm does): the window then types but hears
// no shortcut. So it is asked for after the box is destroyed, and again
// once the window system has had its say.
class FocusReturn {
public:
    /// With withControl false only the window is given back, which brings
    /// back whatever control the user left focused in it: the window stays
    /// usable while an alert is up.
    explicit FocusReturn(bool withControl = true)
        : m_window(QApplication::activeWindow())
        , m_control(withControl ? QApplication::focusWidget() : nullptr)
    {
    }
    ~FocusReturn()
    {
        restore(m_window, m_control);
        QTimer::singleShot(0, qApp, [window = m_window, control = m_control] {
            if (window && QApplication::activeWindow() != window) {
                restore(window, control);
            }
        });
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    static void restore(QWidget* window, QWidget* control)
    {
        if (!window || !window->isVisible() || QApplication::activeModalWidget()) {
            return;
        }
        window->activateWindow();
        if (control && control->window() == window && control->isVisible()
            && control->isEnabled()) {
            control->setFocus(Qt::ActiveWindowFocusReason);
        }
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_control;
};

// Runs a modal box; the caller destroys it, and with its FocusReturn gives
// the user's window and control back.
int runModal(QMessageBox* box)
{
    new BoxCopy(box);
    box->setWindowModality(Qt::ApplicationModal);
    return box->exec();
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
    const FocusReturn focus;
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
    const FocusReturn focus;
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
    const FocusReturn focus(false);
    QPointer<QMessageBox> box
        = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, nullptr);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box->setWindowModality(Qt::NonModal);
    new BoxCopy(box);
    QEventLoop loop;
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box->show();
    loop.exec();
    delete box;
}

} // namespace vandrel
