#pragma once

// A fresh ledger file and main window per test, and a seam that answers
// message boxes in place of the user.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "LedgerEntries.h"
#include "OtherProgram.h"
#include "TemporaryFolder.h"
#include "ledger/LedgerTable.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TDBGrid.h"
#include "ui/TMainForm.h"

namespace vandrel::testing {

/// Records every box the program would show and answers it.
class BoxRecorder {
public:
    BoxRecorder()
    {
        m_previous = SetMessageBoxHook([this](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return answer;
        });
    }
    ~BoxRecorder() { SetMessageBoxHook(m_previous); }

    std::vector<MessageBoxRequest> boxes;
    bool answer = true;

private:
    MessageBoxHook m_previous;
};

/// The stored rows as "Fecha|Concepto|Debe|Haber", in natural order.
inline std::vector<std::string> StoredRows(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement st(db,
        "SELECT coalesce(Fecha, ''), coalesce(Concepto, ''), "
        "coalesce(Debe, ''), coalesce(Haber, '') FROM vdr ORDER BY rowid");
    std::vector<std::string> rows;
    while (st.executeStep()) {
        rows.push_back(st.getColumn(0).getString() + "|" + st.getColumn(1).getString() + "|"
            + st.getColumn(2).getString() + "|" + st.getColumn(3).getString());
    }
    return rows;
}

/// A temporary folder with a ledger, and the main window open on it.
class LedgerWindow {
public:
    explicit LedgerWindow(const std::vector<LedgerEntry>& entries, bool readOnly = false)
    {
        path = m_dir.file("vdr.db");
        CreateLedgerFile(path, entries);
        form = std::make_unique<TMainForm>(path);
        // File permissions bind no root, so the read-only case reopens the
        // table for reading only instead.
        if (readOnly) {
            form->Table1.Close();
            form->Table1.ReadOnly = true;
            form->Table1.Open();
        }
        form->Table1.SetClock([] { return EncodeDate(2026, 12, 22); });
        grid = form->DBGrid1;
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        grid->setFocus();
    }

    ~LedgerWindow() { form.reset(); }

    /// Sends a key where the keyboard focus is, as the user's keyboard would.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : grid, k, mods);
    }

    void type(const QString& text)
    {
        // Sent as the text a keyboard produces, so that letters outside
        // ASCII (ñ, á, €) go in as well.
        for (const QChar c : text) {
            QWidget* target = QApplication::focusWidget();
            QKeyEvent press(QEvent::KeyPress,
                c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, Qt::NoModifier,
                QString(c));
            QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(target ? target : grid, &press);
            QApplication::sendEvent(target ? target : grid, &release);
        }
    }

    /// Makes the cell at row and column current, as clicking it would.
    /// Rows are the ledger's: the row must be in the grid's window.
    void click(int row, int column)
    {
        const QRect r = grid->visualRect(grid->IndexOf(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }

    QString cell(int row, int column) const { return grid->IndexOf(row, column).data().toString(); }

    DataSetState state() const { return form->Table1.State(); }

    /// Every box the window raises is answered here, so none can hang a test.
    BoxRecorder boxes;
    std::string path;
    std::unique_ptr<TMainForm> form;
    TDBGrid* grid = nullptr;

private:
    testing::TemporaryFolder m_dir { "gui" };
};

} // namespace vandrel::testing
