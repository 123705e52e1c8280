#pragma once

#include <memory>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "ledger/LedgerTable.h"
#include "platform/db/TDataSource.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

class ElasticFormWindow;
class LedgerFind;
class TBevel;
class TBitBtn;
class TCheckBox;
class TDBGrid;
class TDateTimePicker;
class TForm1;
class TLabel;
class TPanel;
class TStatusBar;
class SessionRecovery;

/// What a window does once it has been asked to close.
enum class TCloseAction {
    caNone, ///< stays open
    caHide, ///< is hidden; for the main window the program then ends
    caFree,
    caMinimize,
};

/// The main window: the ledger grid under a panel with the date-range
/// controls and the print button, over an empty status bar. It is built
/// from its stored layout; the ledger data set opens once every component
/// exists, and a failure of that open leaves the constructor with the error.
class TMainForm : public QWidget {
    Q_OBJECT

public:
    /// Builds the window from its stored layout and opens the ledger file
    /// `vdr.db` of the working directory (or `ledgerFile`). Throws the open's
    /// error; nothing is shown then.
    explicit TMainForm(const std::string& ledgerFile = kLedgerFileName, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The components, under their stored names.
    TStatusBar* StatusBar1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TPanel* Panel1 = nullptr;
    TLabel* Label2 = nullptr;
    TBevel* Bevel1 = nullptr;
    TBevel* Bevel2 = nullptr;
    TDateTimePicker* DateTimePicker1 = nullptr;
    TDateTimePicker* DateTimePicker2 = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TCheckBox* CheckBox1 = nullptr;

private:
    LedgerTable m_ledger;

public:
    TTable& Table1 = m_ledger.Table1;
    TAutoIncField& Table1ID = m_ledger.Table1ID;
    TDateField& Table1Fecha = m_ledger.Table1Fecha;
    TStringField& Table1Concepto = m_ledger.Table1Concepto;
    TCurrencyField& Table1Debe = m_ledger.Table1Debe;
    TCurrencyField& Table1Haber = m_ledger.Table1Haber;
    TCurrencyField& Table1Saldo = m_ledger.Table1Saldo;
    TDataSource DataSource1;
    /// The proportional layout, created last, once every control exists.
    std::unique_ptr<ElasticFormWindow> ElasticForm1;
    /// Ctrl+F, F3 and Shift+F3: finding an entry by its Concepto.
    LedgerFind* Find1 = nullptr;

    // Event handlers.
    void CheckBox1Click(QObject* sender);
    void Table1CalcFields(TTable& dataSet);
    void Table1NewRecord(TTable& dataSet);
    void DateTimePicker1CloseUp(QObject* sender);
    void DateTimePicker2CloseUp(QObject* sender);
    void BitBtn1Click(QObject* sender);
    void FormClose(QObject* sender, TCloseAction& action);

    /// The session is ending (log-off, shutdown, a signal): a pending entry
    /// is saved, since nothing will be asked or shown any more; when that
    /// fails it is written whole to a recovery file beside the ledger.
    /// Returns that file, or "" when none was needed.
    std::string SessionEnding();
    /// The session's end as another thread may finish it when this one
    /// cannot: it outlives the window.
    std::shared_ptr<SessionRecovery> SessionEnd() const { return m_sessionEnd; }
    /// Names, once, the recovery files earlier sessions left beside the
    /// ledger and the command that reads each.
    void AnnounceRecoveredEntries();

    /// Reads the regional settings again and shows every amount and date by them.
    void ApplyRegionalSettings();

    /// The report holder the print button prints through, given once it
    /// exists (it is made after this window, on its data set). Not owned:
    /// once it is gone, or before one is given, the button does nothing.
    void SetReportHolder(TForm1* holder);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildLayout();
    void buildGrid();
    void wireEvents();
    void alignControls();

    /// Shows the days of the range in force in the pickers when a change
    /// of it was stopped before it was whole.
    void followRange();

    FormatSettings m_formats;
    /// The pickers' days when their range was last whole.
    std::pair<TDateTime, TDateTime> m_rangeShown;
    QPointer<TForm1> m_reportHolder;
    std::shared_ptr<SessionRecovery> m_sessionEnd;
    bool m_announced = false;
};

/// The window's face at a character height: the stored face where it is
/// installed, else the nearest sans-serif face at the same height.
QFont FormFont(int pixels);

} // namespace vandrel
