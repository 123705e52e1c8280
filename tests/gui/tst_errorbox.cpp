// The application's error box, the confirmation and alert boxes, and the
// application object that shows errors escaping a handler.
#include <functional>
#include <stdexcept>

#include <QAbstractButton>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "platform/locale/Errors.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TApplication.h"
#include "platform/widgets/TBitBtn.h"

using namespace vandrel;

namespace {

// Waits (without blocking the box's own loop) for a message box to be shown,
// hands it to answer, and gives up after a few seconds so that a test never
// hangs on a box that did not come.
void answerNextBox(const std::function<void(QMessageBox*)>& answer)
{
    // This function returns before the box exists, so the timer and the clock live on the heap and
    // the callback is copied. Call it before the function that opens the box, and keep whatever
    // the callback captures by reference alive until the box has been answered.
    auto* timer = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, answer] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
                box = b;
            }
        }
        if (!box && waited->elapsed() < 5000) {
            return;
        }
        // The timer stops before the box is answered, because sending keys can run events and
        // another tick would use the deleted clock. The timer itself goes through deleteLater,
        // since it is still emitting the signal that runs this code.
        timer->stop();
        timer->deleteLater();
        delete waited;
        // After a timeout the callback is not called at all. The variables it would have filled
        // keep their starting values, and the test's comparisons then fail.
        if (box) {
            answer(box);
        }
    });
    timer->start();
}

QStringList buttonTexts(const QMessageBox* box)
{
    QStringList texts;
    for (const QAbstractButton* b : box->buttons()) {
        texts << b->text();
    }
    // Sorting makes the comparison independent of the order in which the platform's style arranges
    // the buttons.
    texts.sort();
    return texts;
}

// Records the boxes the code under test asks for.
struct RecordedBoxes {
    QList<MessageBoxRequest> boxes;
    MessageBoxHook previous;
    RecordedBoxes()
    {
        // The hook holds a pointer to this object, so the object must outlive its time as the
        // hook. The destructor puts the previous hook back, which also happens when a failed check
        // leaves the test early.
        previous = SetMessageBoxHook([this](const MessageBoxRequest& r) {
            boxes << r;
            return true;
        });
    }
    ~RecordedBoxes() { SetMessageBoxHook(previous); }
};

} // namespace

class TestErrorBox : public QObject {
    Q_OBJECT

private slots:
    void textGetsAPeriodAfterCodesAboveTheFullStop_data();
    void textGetsAPeriodAfterCodesAboveTheFullStop();
    void errorBoxIsAStopBoxCaptionedWithTheTitle();
    void errorBoxGivesTheActiveWindowBack();
    void boxesGiveTheFocusBackOnceGone();
    void ctrlCCopiesTheBox_data();
    void ctrlCCopiesTheBox();
    void exceptionInAHandlerIsShownAndTheRunGoesOn();
    void exceptionInAQueuedCallIsShown();
    void confirmBoxAnswers_data();
    void confirmBoxAnswers();
    void alertBoxLeavesTheOtherWindowsEnabled();
};

void TestErrorBox::textGetsAPeriodAfterCodesAboveTheFullStop_data()
{
    // The rule looks only at the code of the last character: above the full stop's 46 a period is
    // added, otherwise the text stays as it is. So the slash (47) and the colon (58) get one,
    // while the hyphen (45), the comma (44) and the closing bracket (41) do not.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Campo requerido"
                            << "Campo requerido.";
    QTest::newRow("digit") << "Error 10763"
                           << "Error 10763.";
    QTest::newRow("colon") << "Falta:"
                           << "Falta:.";
    QTest::newRow("question mark") << "¿Seguro?"
                                   << "¿Seguro?.";
    QTest::newRow("slash") << "a/b/"
                           << "a/b/.";
    QTest::newRow("full stop") << "Hecho."
                               << "Hecho.";
    QTest::newRow("exclamation") << "¡Alto!"
                                 << "¡Alto!";
    QTest::newRow("closing bracket") << "valor (15)"
                                     << "valor (15)";
    QTest::newRow("comma") << "uno,"
                           << "uno,";
    QTest::newRow("hyphen") << "guion-"
                            << "guion-";
    QTest::newRow("trailing space") << "espacio "
                                    << "espacio ";
    QTest::newRow("line break") << "linea\n"
                                << "linea\n";
    // There is no last character to look at, and an empty message stays empty.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("accented letter") << "Número inválido: café"
                                     << "Número inválido: café.";
    QTest::newRow("euro sign") << "Importe 5 €"
                               << "Importe 5 €.";
    // This character takes two UTF-16 units. The last one is a surrogate, far above 46, and the
    // period must follow the pair without splitting it.
    QTest::newRow("beyond the basic plane") << "coins 🪙"
                                            << "coins 🪙.";
}

void TestErrorBox::textGetsAPeriodAfterCodesAboveTheFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

void TestErrorBox::errorBoxIsAStopBoxCaptionedWithTheTitle()
{
    QWidget window;
    window.show();
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool windowBlocked = false;
    answerNextBox([&](QMessageBox* box) {
        // Everything is read while the box is open and kept in locals, as the box is gone by the
        // time ShowErrorBox returns.
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = buttonTexts(box);
        // Both halves matter: the box must claim to be application modal, and Qt must currently
        // treat it as the modal window.
        windowBlocked = box->windowModality() == Qt::ApplicationModal
            && QApplication::activeModalWidget() == box;
        QTest::keyClick(box, Qt::Key_Return);
    });
    ShowErrorBox(QString::fromUtf8("Fecha no válida"));
    QCOMPARE(text, QString::fromUtf8("Fecha no válida."));
    QCOMPARE(caption, QStringLiteral("Vandrel"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QStringList { "OK" });
    QVERIFY(windowBlocked);
}

void TestErrorBox::errorBoxGivesTheActiveWindowBack()
{
    QWidget window;
    window.show();
    window.activateWindow();
    // Activation is up to the window system and arrives later, so it is waited for here and again
    // after the box has closed.
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    answerNextBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    ShowErrorBox(QStringLiteral("x"));
    QTRY_COMPARE(QApplication::activeWindow(), &window);
}

void TestErrorBox::boxesGiveTheFocusBackOnceGone()
{
    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    second->move(0, 40);
    window.show();
    window.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    // The second field is chosen because it is not the one that would get the focus by default.
    // The later round uses the first field, so a focus remembered from this round would fail
    // there.
    second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), second);
    // The box is gone before the window is activated again: by then no
    // message box is left, visible or not.
    int boxesLeft = -1;
    answerNextBox([&](QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        // Runs on a later turn of the event loop, after the key has closed the box. findChildren
        // also returns hidden children, so a box that was merely hidden would still be counted.
        QTimer::singleShot(0, [&] { boxesLeft = int(window.findChildren<QMessageBox*>().size()); });
    });
    ShowErrorBox(QStringLiteral("x"));
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), second);
    QTRY_COMPARE(boxesLeft, 0);

    first->setFocus();
    answerNextBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    QVERIFY(ConfirmBox(QStringLiteral("Delete record?"), QStringLiteral("Confirm")));
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), first);
}

void TestErrorBox::ctrlCCopiesTheBox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("copied");
    // The copied text has the caption, the message and the buttons, each between rules. The error
    // row shows the added period, so what is copied is the displayed text and not the argument.
    const QString rule = QStringLiteral("---------------------------\n");
    QTest::newRow("error") << "error"
                           << rule + "Vandrel\n" + rule + "Table is busy.\n" + rule + "OK\n" + rule;
    QTest::newRow("confirmation") << "confirm"
                                  << rule + "Confirm\n" + rule + "Delete record?\n" + rule
            + "OK   Cancel\n" + rule;
    QTest::newRow("alert") << "alert"
                           << rule + "¡ Alerta !\n" + rule
            + "Imposible aplicar filtro en ese rango.\n" + rule + "OK\n" + rule;
}

void TestErrorBox::ctrlCCopiesTheBox()
{
    QFETCH(QString, kind);
    QFETCH(QString, copied);
    QWidget window;
    window.show();
    window.activateWindow();
    // Emptied first, so that text left by an earlier row cannot make this one pass.
    QGuiApplication::clipboard()->clear();
    QString inBox;
    answerNextBox([&](QMessageBox* box) {
        // Sent where the keyboard is, the default button.
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
        // Read before the box closes, to show that the key press did the copying and not the
        // closing.
        inBox = QGuiApplication::clipboard()->text();
        QTest::keyClick(target, Qt::Key_Escape);
    });
    if (kind == "error") {
        ShowErrorBox(QStringLiteral("Table is busy"));
    } else if (kind == "confirm") {
        ConfirmBox(QStringLiteral("Delete record?"), QStringLiteral("Confirm"));
    } else {
        AlertBox(
            QStringLiteral("Imposible aplicar filtro en ese rango."), QStringLiteral("¡ Alerta !"));
    }
    QCOMPARE(inBox, copied);
    // Still there once the box has gone.
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestErrorBox::exceptionInAHandlerIsShownAndTheRunGoesOn()
{
    RecordedBoxes recorded;
    QWidget window;
    auto* button = new TBitBtn(&window);
    button->setText(QStringLiteral("Imprimir"));
    int presses = 0;
    button->OnClick = [&](QObject*) {
        ++presses;
        // The first press throws an error object, the second a bare int that no handler for
        // std::exception would catch, and the third returns normally.
        if (presses == 1) {
            throw EConvertError("'31/02/99' is not a valid date");
        }
        if (presses == 2) {
            throw 42;
        }
    };
    window.show();

    QTest::mouseClick(button, Qt::LeftButton);
    // No waiting is needed: the click is delivered inside mouseClick, so the exception has been
    // dealt with when that call returns.
    QCOMPARE(recorded.boxes.size(), 1);
    QCOMPARE(recorded.boxes[0].kind, MessageBoxKind::Error);
    QCOMPARE(recorded.boxes[0].text, QStringLiteral("'31/02/99' is not a valid date."));
    QCOMPARE(recorded.boxes[0].caption, QStringLiteral("Vandrel"));

    // Something that is not an error object still gets a box.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(recorded.boxes.size(), 2);
    QVERIFY(!recorded.boxes[1].text.isEmpty());

    // The run goes on: the same button works again, and so do events.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 3);
    // The third press adds no box, so an earlier error is not reported again.
    QCOMPARE(recorded.boxes.size(), 2);
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    QTRY_VERIFY(later);
}

void TestErrorBox::exceptionInAQueuedCallIsShown()
{
    RecordedBoxes recorded;
    // Nothing of the test is on the call stack when this throws. The exception comes straight out
    // of the event loop, so only the application object can catch it.
    QTimer::singleShot(0, [] { throw std::runtime_error("Table is busy"); });
    QTRY_COMPARE(recorded.boxes.size(), 1);
    QCOMPARE(recorded.boxes[0].text, QStringLiteral("Table is busy."));
}

void TestErrorBox::confirmBoxAnswers_data()
{
    // "OK" and "Cancel" are matched against the button texts, while the lower-case words choose a
    // key or a plain close. Every way out other than OK or Enter counts as a refusal.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("OK") << "OK" << true;
    QTest::newRow("Enter takes the default, OK") << "enter" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("closing the box") << "close" << false;
}

void TestErrorBox::confirmBoxAnswers()
{
    QFETCH(QString, answer);
    QFETCH(bool, confirmed);
    QString text;
    QString caption;
    QStringList buttons;
    answerNextBox([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        buttons = buttonTexts(box);
        if (answer == "enter") {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (answer == "escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (answer == "close") {
            box->close();
        } else {
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == answer) {
                    b->click();
                }
            }
        }
    });
    // ConfirmBox blocks inside this comparison until the timer has answered, so the captured
    // values are ready for the lines below.
    QCOMPARE(ConfirmBox(QStringLiteral("Delete record?"), QStringLiteral("Confirm")), confirmed);
    QCOMPARE(text, QStringLiteral("Delete record?"));
    QCOMPARE(caption, QStringLiteral("Confirm"));
    QCOMPARE(buttons, (QStringList { "Cancel", "OK" }));
}

void TestErrorBox::alertBoxLeavesTheOtherWindowsEnabled()
{
    QWidget window;
    window.show();
    QString text;
    QString caption;
    // These start as the opposite of what is expected, so the test cannot pass if the box never
    // appears.
    QMessageBox::Icon icon = QMessageBox::Critical;
    bool owned = true;
    bool modal = true;
    answerNextBox([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        owned = box->parentWidget() != nullptr;
        modal = box->isModal() || QApplication::activeModalWidget() != nullptr;
        QVERIFY(window.isEnabled());
        box->button(QMessageBox::Ok)->click();
    });
    // Although not modal, the box holds up its caller: the values captured by the answer are
    // checked as soon as this call returns.
    AlertBox(
        QStringLiteral("Imposible aplicar filtro en ese rango."), QStringLiteral("¡ Alerta !"));
    QCOMPARE(text, QStringLiteral("Imposible aplicar filtro en ese rango."));
    QCOMPARE(caption, QStringLiteral("¡ Alerta !"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QVERIFY(!owned);
    QVERIFY(!modal);
}

int main(int argc, char** argv)
{
    // The usual test macro would create a plain QApplication. This one must be a TApplication,
    // because it turns exceptions leaving a handler into boxes, and it must exist before any
    // widget does.
    TApplication app(argc, argv);
    // The error box takes its caption from this title, so the tests that expect "Vandrel" depend
    // on it being set before they run.
    app.SetTitle(QStringLiteral("Vandrel"));
    TestErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
