// A save asks the controls for their text once, and a row's calculated
// fields are computed once as it is read, however often it is painted.

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Tallies the UpdateRecord events, by which the data set asks its controls for their text; other
// events add nothing.
struct Counting : DataSetObserver {
    int updateRecords = 0;
    void DataSetEvent(DataEvent event, const TField*) override
    {
        updateRecords += event == DataEvent::UpdateRecord ? 1 : 0;
    }
};

class SaveOnceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path,
            {
                Entry("2024-01-10", "Uno", 1.0, std::nullopt),
                Entry("2024-01-11", "Dos", std::nullopt, 2.0),
                Entry("2024-01-12", "Tres", 3.0, 5.0),
            });
        ledger.Table1.TableName = path;
        ledger.Table1.SetFormatSettings(SpanishSettings());
        ledger.Table1.Open();
        // The table's own handler is kept and called from the counting one, so balances still come
        // out right. Swapped in after Open, it leaves out what opening computes.
        auto own = ledger.Table1.OnCalcFields;
        ledger.Table1.OnCalcFields = [this, own](TTable& t) {
            ++calculations;
            own(t);
        };
        ledger.Table1.AddObserver(&counting);
    }

    // Members are destroyed in reverse order, counting before ledger, so the table must let go of
    // the observer first.
    void TearDown() override { ledger.Table1.RemoveObserver(&counting); }

    TempDir dir;
    std::string path;
    LedgerTable ledger;
    Counting counting;
    int calculations = 0;
};

TEST_F(SaveOnceTest, ASaveAsksTheControlsForTheirTextOnce)
{
    TTable& t = ledger.Table1;
    t.Edit();
    ledger.Table1Debe.SetAsFloat(7);
    t.Next();
    EXPECT_EQ(counting.updateRecords, 1) << "saved by a move";
    t.Edit();
    ledger.Table1Debe.SetAsFloat(8);
    t.Post();
    EXPECT_EQ(counting.updateRecords, 2) << "saved by Post";
    // Even with nothing typed the controls are asked once, which takes the count from 2 to 3.
    t.Edit();
    t.CheckBrowseMode();
    EXPECT_EQ(counting.updateRecords, 3) << "an unchanged entry is cancelled";
}

TEST_F(SaveOnceTest, ARowsBalanceIsComputedOnceAsItIsRead)
{
    TTable& t = ledger.Table1;
    std::string saldo;
    t.ReadRow(2, [&] { saldo = ledger.Table1Saldo.DisplayText(); });
    // Row 1 is not read before this baseline, yet the loop may add nothing for it: reading row 2
    // must have computed it too.
    const int afterFirst = calculations;
    for (int paint = 0; paint < 10; ++paint) {
        for (int row = 1; row < 3; ++row) {
            t.ReadRow(row, [&] { saldo = ledger.Table1Saldo.DisplayText(); });
        }
    }
    EXPECT_EQ(calculations, afterFirst) << "computed again at a paint";
    EXPECT_EQ(saldo, "2,00 €");
}

// Saved where it stood, the entry alone is read again: the rows around it
// stay as read, and its balance is computed once more, not for its block.
TEST_F(SaveOnceTest, ASaveInPlaceReadsOnlyItsOwnRowAgain)
{
    TTable& t = ledger.Table1;
    auto paint = [&] {
        std::vector<std::string> out;
        for (int row = 0; row < t.RowCount(); ++row) {
            t.ReadRow(row, [&] { out.push_back(ledger.Table1Saldo.DisplayText()); });
        }
        return out;
    };
    // Each balance is the row's own Haber less its Debe: 0 - 1, 2 - 0 and 5 - 3.
    EXPECT_EQ(paint(), (std::vector<std::string> { "-1,00 €", "2,00 €", "2,00 €" }));
    // SetRecNo counts from 1 and ReadRow from 0, so this is row 1 of paint, whose balance becomes
    // 2 - 0.5 = 1.50.
    t.SetRecNo(2);
    t.Edit();
    ledger.Table1Debe.SetAsFloat(0.5);
    // Taken after the typing, so that only what Post computes is counted.
    const int before = calculations;
    t.Post();
    EXPECT_EQ(calculations, before + 1);
    EXPECT_EQ(paint(), (std::vector<std::string> { "-1,00 €", "1,50 €", "2,00 €" }));
    EXPECT_EQ(calculations, before + 1);
}

} // namespace
