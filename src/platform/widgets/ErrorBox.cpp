#include "platform/widgets/ErrorBox.h"

#include <cstdlib>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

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
    if (active && (active->windowFlags() & Qt::WindowType_Mask) == Qt::Popup) {
        return nullptr;
    }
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

// Gives window the keyboard at the X server itself, as Qt does where no
// window manager takes activation requests; only while no window has it
// (the focus left to the pointer or to nothing), so that a window the user
// went to meanwhile keeps it. Returns whether it took it.
bool takeX11Focus(QWidget* window)
{
    // The offscreen platform answers for X11 too, with no connection.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !c || !window->windowHandle()) {
        return false;
    }
    xcb_get_input_focus_reply_t* now
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool nowhere
        = now && (now->focus == XCB_NONE || now->focus == XCB_INPUT_FOCUS_POINTER_ROOT);
    std::free(now);
    if (nowhere) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()),
            XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    return nowhere;
}

// How long after a box the window's keyboard is watched for: a loaded
// window manager may take the focus away again a good while after the box.
constexpr int kFocusWatchMs = 3000;

// Hands the activation and the keyboard back to the window and the control
// the user was in once the box is gone. Asked for while the box still
// exists, a window manager gives the window the focus and takes it away
// again with the box. Some (evilwm) then leave the focus to the pointer and
// ignore an application's activation request: the window types but hears
// no shortcut. So the window is asked for after the box is destroyed, and
// when the focus leaves the application soon after, it takes it itself.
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
        if (!m_window) {
            return;
        }
        restore(m_window, m_control);
        // Out of memory here, at a box's end, the program can only end.
        auto* watch = new QObject(qApp); // NOLINT(bugprone-unhandled-exception-at-new)
        auto retake = [window = m_window, control = m_control] {
            // Never from another program's window the user went to.
            if (window && window->isVisible() && !QApplication::activeModalWidget()
                && takeX11Focus(window)) {
                restore(window, control);
            }
        };
        // The box was the focus window until now: with nothing focused once
        // the events its going brought are read, the application has lost
        // the keyboard.
        QTimer::singleShot(0, watch, [retake] {
            if (!QGuiApplication::focusWindow()) {
                retake();
            }
        });
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, watch, [retake](QWindow* now) {
            if (!now) {
                retake();
            }
        });
        QTimer::singleShot(kFocusWatchMs, watch, [watch] { watch->deleteLater(); });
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
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

QString ApplicationTitle()
{
    // Like a title never set, a plain application object falls back to the
    // program's name.
    const TApplication* app = TApplication::Instance();
    if (app && !app->Title().isEmpty()) {
        return app->Title();
    }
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
    if (hook()) {
        return hook()({ MessageBoxKind::Confirm, text, caption });
    }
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
