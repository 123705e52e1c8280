// The main window on a vdr.db that is an old Paradox table: the open fails
// with a text that says so and gives the command that converts it, shown in
// the error box as it stands, and the file is left as it was.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/db/EDatabaseError.h"
#include "platform/widgets/ErrorBox.h"
#include "ui/TMainForm.h"

using namespace vandrel;

namespace {

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

class TestLegacyTable : public QObject {
    Q_OBJECT

private slots:
    void aParadoxVdrDbNamesTheConvertingCommand();
};

void TestLegacyTable::aParadoxVdrDbNamesTheConvertingCommand()
{
    QTemporaryDir dir;
    const std::string ledger = dir.filePath(QStringLiteral("vdr.db")).toStdString();
    const std::string fixture = std::string(VANDREL_FIXTURES_DIR) + "/paradox/ledger.db";
    std::filesystem::copy_file(fixture, ledger);
    try {
        TMainForm form(ledger);
        QFAIL("opened a Paradox table");
    } catch (const EDatabaseError& e) {
        const QString shown = ErrorBoxText(QString::fromUtf8(e.what()));
        QCOMPARE(shown,
            QString::fromStdString(
                "The table file is a Paradox table, not an SQLite ledger.\nFile: " + ledger
                + "\nConvert it with \"vandrel-table import-paradox '" + ledger + "'\""));
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QVERIFY(!top->isVisible());
    }
    QCOMPARE(bytesOf(ledger), bytesOf(fixture));
}

QTEST_MAIN(TestLegacyTable)
#include "tst_legacy_table.moc"
