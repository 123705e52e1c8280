#pragma once

#include <QWidget>

namespace vandrel {

class TTable;

/// The report holder window: created hidden right after the main window and
/// never shown. It refers to the main window's ledger data set without
/// owning it; the ledger report it holds reads the rows from there.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(TTable& table, QWidget* parent = nullptr);

    /// The data set the report prints from.
    TTable& ReportDataSet() const { return m_table; }

private:
    TTable& m_table;
};

} // namespace vandrel
