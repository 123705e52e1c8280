// The find bar on its own: opening with the keyboard in its field, the
// keys and buttons that ask for the next and the previous match, the
// message line, closing.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "platform/widgets/TFindBar.h"

using namespace vandrel;

// Qt Test runs init before each test and cleanup after it, so each one gets a new window and bar.
// What the bar asks for through OnFind and OnClose is recorded in m_asked and m_closes, which the
// tests compare.
class TestFindBar : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(640, 200);
        // A second field holds the keyboard at the start, so a test can see Open take it.
        auto* other = new QLineEdit(m_window.get());
        other->setObjectName("other");
        // The window is the parent and deletes the bar, hence the plain pointer; it dangles once
        // cleanup has run, until the next init.
        m_bar = new TFindBar({ "Buscar", "Siguiente", "Anterior", "Cerrar" }, m_window.get());
        m_bar->setGeometry(0, 100, 640, 30);
        // The same test object serves all the tests, so the records have to be emptied here.
        m_asked.clear();
        m_closes = 0;
        m_bar->OnFind = [this](const QString& text, bool forward) {
            m_asked.push_back((forward ? "next " : "previous ") + text);
        };
        m_bar->OnClose = [this] { ++m_closes; };
        m_window->show();
        m_window->activateWindow();
        other->setFocus();
        // QApplication::focusWidget answers only for an active window, so the focus checks need
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void opensWithTheKeyboardInItsField()
    {
        QVERIFY(m_bar->isHidden());
        m_bar->Open();
        QVERIFY(m_bar->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), m_bar->TextField());
        QTest::keyClicks(m_bar->TextField(), "seguro");
        m_bar->ShowMessage("No se encontró «seguro».");
        // Opened again, the old text is selected, so typing replaces it,
        // and the old message is gone.
        m_bar->Open();
        QCOMPARE(m_bar->Message(), QString());
        QCOMPARE(m_bar->TextField()->selectedText(), QString("seguro"));
        QTest::keyClicks(m_bar->TextField(), "cafe");
        QCOMPARE(m_bar->Text(), QString("cafe"));
        // The close button is a QToolButton, so this list holds just the next and previous
        // buttons, in that order; the mouse clicks in the next test rely on it.
        const auto captions = m_bar->findChildren<QPushButton*>();
        QCOMPARE(captions.size(), 2);
        QCOMPARE(captions[0]->text(), QString("Siguiente"));
        QCOMPARE(captions[1]->text(), QString("Anterior"));
    }

    void keysAndButtonsAskForTheNextAndThePrevious()
    {
        m_bar->Open();
        QTest::keyClicks(m_bar->TextField(), "cafe");
        QTest::keyClick(m_bar->TextField(), Qt::Key_Return);
        QTest::keyClick(m_bar->TextField(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(m_bar->TextField(), Qt::Key_Enter);
        const auto buttons = m_bar->findChildren<QPushButton*>();
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        // One line for each action above, in order: Return, Shift+Return, the keypad's Enter, then
        // button 1 and button 0.
        const std::vector<QString> expected {
            "next cafe",
            "previous cafe",
            "next cafe",
            "previous cafe",
            "next cafe",
        };
        QCOMPARE(m_asked, expected);
        // The buttons leave the keyboard in the field for the next Enter.
        QCOMPARE(QApplication::focusWidget(), m_bar->TextField());
    }

    void editingTheTextClearsTheMessage()
    {
        m_bar->Open();
        QTest::keyClicks(m_bar->TextField(), "segur");
        m_bar->ShowMessage("No se encontró «segur».");
        QCOMPARE(m_bar->Message(), QString("No se encontró «segur»."));
        // The added letter makes the text "seguro", which the old message no longer speaks of.
        QTest::keyClick(m_bar->TextField(), 'o');
        QCOMPARE(m_bar->Message(), QString());
    }

    void escapeAndTheCloseButtonClose()
    {
        m_bar->Open();
        QTest::keyClick(m_bar->TextField(), Qt::Key_Escape);
        QVERIFY(m_bar->isHidden());
        QCOMPARE(m_closes, 1);
        m_bar->Open();
        QTest::mouseClick(m_bar->findChild<QToolButton*>(), Qt::LeftButton);
        QVERIFY(m_bar->isHidden());
        QCOMPARE(m_closes, 2);
        // Closing a closed bar tells no one.
        m_bar->Close();
        QCOMPARE(m_closes, 2);
        // Neither way of closing counts as a search.
        QVERIFY(m_asked.empty());
    }

private:
    std::unique_ptr<QWidget> m_window;
    TFindBar* m_bar = nullptr;
    std::vector<QString> m_asked;
    int m_closes = 0;
};

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
