#include "ui/TMainForm.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScopeGuard>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>

#include "VandrelResources.h"
#include "filter/DateRangeFilter.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TBevel.h"
#include "platform/widgets/TBitBtn.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TDateTimePicker.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TPanel.h"
#include "platform/widgets/TStatusBar.h"
#include "platform/report/widgets/PrintReport.h"
#include "platform/shell/ShellQuote.h"
#include "report/TForm1.h"
#include "ui/ElasticFormWindow.h"
#include "ui/LedgerFind.h"
#include "ui/MainFormLayout.h"
#include "ui/SessionRecovery.h"

namespace vandrel {

namespace {

// The grid's line while a long sort or change of the range runs.
const char* const kSortingText = "Ordenando… (Esc para detener)";
const char* const kFilteringText = "Filtrando… (Esc para detener)";

Qt::Alignment qtAlignment(ColumnAlignment a)
{
    switch (a) {
    case ColumnAlignment::Left:
        break;
    case ColumnAlignment::Center:
        return Qt::AlignHCenter;
    case ColumnAlignment::Right:
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

// Loads what measuring and drawing Latin text in font needs, so that the
// first control to measure a caption in it finds that loaded.
void loadFace(const QFont& font)
{
    (void)QFontMetrics(font).horizontalAdvance(QStringLiteral("Imprimir"));
}

} // namespace

QFont FormFont(int pixels)
{
    const QString family = QString::fromLatin1(kMainFormSettings.fontFamily);
    QFont font(family);
    font.setPixelSize(pixels);
    font.setStyleHint(QFont::SansSerif);
    // Asking the match loads a face (and its fallbacks) for every height,
    // only to learn that the stored one is missing, as it mostly is: the
    // list of installed families tells that without loading anything. It
    // is asked once: each question runs fontconfig's substitution rules
    // again, and the window asks for its fonts a dozen times as it is made.
    static const bool installed = QFontDatabase::hasFamily(family);
    if (!installed || !QFontInfo(font).exactMatch()) {
        // Its metric twin first, then any sans face fontconfig offers.
        font.setFamilies({ QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
            QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif") });
    }
    return font;
}

TMainForm::TMainForm(const std::string& ledgerFile, QWidget* parent)
    : QWidget(parent)
    , m_formats(ReadFormatSettings())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kMainFormSettings.caption));
    setWindowIcon(WindowIcon());
    move(kMainFormSettings.left, kMainFormSettings.top);
    resize(kMainFormSettings.clientWidth, kMainFormSettings.clientHeight);

    Table1.TableName = ledgerFile;
    // A ledger opened under another name (from a file manager, say) still
    // keeps its entries in the table vdr, as the tool makes and reads it.
    Table1.TableInFile = kLedgerTableName;
    Table1.SetFormatSettings(m_formats);
    Table1.OnCalcFields = [this](TTable& t) { Table1CalcFields(t); };
    Table1.OnNewRecord = [this](TTable& t) { Table1NewRecord(t); };
    // The ledger opens before the controls are made: nothing refers to it
    // yet, so a failed open unwinds cleanly, and no control is made for
    // nothing. The faces the controls measure themselves with load next,
    // before the first control asks whether a screen reader listens, which
    // on an X display waits for the session bus to connect: the program
    // connects to it on a thread of its own meanwhile, so the loads overlap
    // that wait instead of coming before it.
    m_ledger.Open();
    setFont(FormFont(kMainFormSettings.fontPixels));
    loadFace(font());
    for (const ControlLayout& c : kMainFormLayout) {
        if (c.fontPixels != 0) {
            loadFace(FormFont(c.fontPixels));
        }
    }
    // The style measures the grid's titles in bold.
    QFont titles = FormFont(kGridTitleFontPixels);
    titles.setBold(true);
    loadFace(titles);

    buildLayout();
    buildGrid();

    DataSource1.DataSet = &Table1;
    DBGrid1->SetDataSource(&DataSource1);
    // A change of the range at millions of entries lists the rows between
    // events, as a sort does: the grid drives it and says what it does,
    // and Escape leaves the range that was in force.
    Table1.StepListings = true;
    DBGrid1->SetBusyTexts({
        QString::fromUtf8(kSortingText),
        QString::fromUtf8(kFilteringText),
        QString::fromUtf8(kLedgerFindTexts.searching),
    });
    connect(DBGrid1, &TDBGrid::WorkEnded, this, &TMainForm::followRange);
    wireEvents();
    m_rangeShown = { DateTimePicker1->Date(), DateTimePicker2->Date() };
    m_sessionEnd = std::make_shared<SessionRecovery>(m_ledger, DBGrid1);
    connect(DBGrid1, &TDBGrid::CellTextEdited, this, [this] { m_sessionEnd->Refresh(); });
    // Said once for each replacement: the rows shown are the new file's.
    connect(DBGrid1, &TDBGrid::LedgerReplaced, this, [] {
        AlertBox(QStringLiteral("Otro programa ha sustituido el archivo del libro por uno nuevo; "
                                "lo que se muestra ahora es ese archivo."),
            ApplicationTitle());
    });
    Find1 = new LedgerFind(*this, Table1, Table1Concepto, *DBGrid1);
    alignControls();
    ElasticForm1 = std::make_unique<ElasticFormWindow>(*this, kMainFormLayout);
    DBGrid1->setFocus(Qt::OtherFocusReason);
}

TMainForm::~TMainForm()
{
    if (m_sessionEnd) {
        m_sessionEnd->Detach();
    }
    ElasticForm1.reset();
    // The grid (a child, destroyed after the members) must not outlive its
    // link to the data set.
    if (DBGrid1) {
        DBGrid1->SetDataSource(nullptr);
    }
    Table1.Close();
}

namespace {

QWidget* createControl(ControlKind kind, QWidget* parent)
{
    switch (kind) {
    case ControlKind::StatusBar:
        return new TStatusBar(parent);
    case ControlKind::DBGrid:
        return new TDBGrid(parent);
    case ControlKind::Panel:
        return new TPanel(parent);
    case ControlKind::Label:
        return new TLabel(parent);
    case ControlKind::Bevel: {
        // The window's bevels are the lowered boxes framing groups of controls.
        auto* bevel = new TBevel(parent);
        bevel->SetShape(TBevel::Shape::Box);
        bevel->SetStyle(TBevel::Style::Lowered);
        return bevel;
    }
    case ControlKind::DateTimePicker:
        return new TDateTimePicker(parent);
    case ControlKind::BitBtn:
        return new TBitBtn(parent);
    case ControlKind::CheckBox:
        return new TCheckBox(parent);
    }
    throw std::logic_error("stored layout: a control of no known kind");
}

// After its geometry: a label then sizes itself to the caption.
void setCaption(QWidget* w, const QString& caption)
{
    if (auto* label = qobject_cast<TLabel*>(w)) {
        label->SetCaption(caption);
    } else if (auto* box = qobject_cast<TCheckBox*>(w)) {
        box->setText(caption);
    } else if (auto* button = qobject_cast<TBitBtn*>(w)) {
        button->setText(caption);
    }
}

template <typename T>
T* storedControl(const std::map<std::string, QWidget*>& byName, const char* name)
{
    const auto it = byName.find(name);
    T* control = it == byName.end() ? nullptr : qobject_cast<T*>(it->second);
    if (!control) {
        throw std::logic_error(std::string("stored layout: no control ") + name);
    }
    return control;
}

} // namespace

void TMainForm::buildLayout()
{
    std::map<std::string, QWidget*> byName;
    // Tab order within each parent: (parent, order) -> control.
    std::map<std::pair<QWidget*, int>, QWidget*> tabStops;
    for (const ControlLayout& c : kMainFormLayout) {
        QWidget* parent = c.parent ? byName.at(c.parent) : this;
        QWidget* w = createControl(c.kind, parent);
        w->setObjectName(QString::fromLatin1(c.name));
        if (c.fontPixels != 0) {
            w->setFont(FormFont(c.fontPixels));
        }
        w->setGeometry(c.left, c.top, c.width, c.height);
        if (c.caption) {
            setCaption(w, QString::fromUtf8(c.caption));
        }
        if (c.accessibleName) {
            w->setAccessibleName(QString::fromUtf8(c.accessibleName));
        }
        if (c.tabOrder < 0) {
            w->setFocusPolicy(Qt::NoFocus);
        } else {
            tabStops[{ parent, c.tabOrder }] = w;
        }
        byName[c.name] = w;
    }

    StatusBar1 = storedControl<TStatusBar>(byName, "StatusBar1");
    DBGrid1 = storedControl<TDBGrid>(byName, "DBGrid1");
    Panel1 = storedControl<TPanel>(byName, "Panel1");
    Label2 = storedControl<TLabel>(byName, "Label2");
    Bevel1 = storedControl<TBevel>(byName, "Bevel1");
    Bevel2 = storedControl<TBevel>(byName, "Bevel2");
    DateTimePicker1 = storedControl<TDateTimePicker>(byName, "DateTimePicker1");
    DateTimePicker2 = storedControl<TDateTimePicker>(byName, "DateTimePicker2");
    BitBtn1 = storedControl<TBitBtn>(byName, "BitBtn1");
    CheckBox1 = storedControl<TCheckBox>(byName, "CheckBox1");

    CheckBox1->setChecked(false);
    BitBtn1->SetGlyph(PrintButtonGlyph(), kBitBtn1Glyph.images);
    BitBtn1->SetMargin(kBitBtn1Glyph.margin);
    BitBtn1->SetSpacing(kBitBtn1Glyph.spacing);
    for (TDateTimePicker* p : { DateTimePicker1, DateTimePicker2 }) {
        p->ApplyFormatSettings(m_formats);
    }
    // A screen reader reads each picker with the words before it: "y el"
    // labels the second, the check box's caption the first (through a label
    // of its own that shows nothing; the box itself cannot be a label).
    Label2->setBuddy(DateTimePicker2);
    auto* firstPickerLabel = new QLabel(Panel1);
    firstPickerLabel->setObjectName(QStringLiteral("DateTimePicker1Label"));
    firstPickerLabel->setText(CheckBox1->text().remove(u'&'));
    firstPickerLabel->setBuddy(DateTimePicker1);
    firstPickerLabel->hide();

    // The focus follows the tab order of each parent in turn, a container's
    // controls taking its place: grid, pickers, button, check box, grid.
    std::vector<QWidget*> chain;
    auto expand = [&](auto& self, QWidget* parent) -> void {
        for (const auto& stop : tabStops) {
            // Not a structured binding: clang 14 cannot capture one in a lambda.
            QWidget* const w = stop.second;
            if (stop.first.first != parent) {
                continue;
            }
            const bool container = std::any_of(tabStops.begin(), tabStops.end(),
                [&](const auto& e) { return e.first.first == w; });
            if (container) {
                w->setFocusPolicy(Qt::NoFocus);
                self(self, w);
            } else {
                chain.push_back(w);
            }
        }
    };
    expand(expand, this);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    }
    if (chain.size() > 1) {
        QWidget::setTabOrder(chain.back(), chain.front());
    }
}

void TMainForm::buildGrid()
{
    DBGrid1->SetTitleFont(FormFont(kGridTitleFontPixels));
    std::vector<TColumn> columns;
    for (const LedgerColumn& c : LedgerColumns()) {
        if (!c.gridTitle) {
            continue;
        }
        TColumn column;
        column.Field = &m_ledger.FieldOf(c);
        column.Title = QString::fromUtf8(c.gridTitle);
        column.TitleAlignment = qtAlignment(c.titleAlignment);
        column.Alignment = qtAlignment(c.alignment);
        column.Width = c.gridWidth;
        columns.push_back(column);
    }
    DBGrid1->SetColumns(std::move(columns));
}

void TMainForm::wireEvents()
{
    CheckBox1->OnClick = [this](QObject* sender) { CheckBox1Click(sender); };
    DateTimePicker1->OnCloseUp = [this](QObject* sender) { DateTimePicker1CloseUp(sender); };
    DateTimePicker2->OnCloseUp = [this](QObject* sender) { DateTimePicker2CloseUp(sender); };
    BitBtn1->OnClick = [this](QObject* sender) { BitBtn1Click(sender); };
    // Prints from wherever the focus is, the cell editor included.
    auto* print = new QShortcut(QKeySequence::Print, this);
    connect(print, &QShortcut::activated, BitBtn1, &QAbstractButton::click);
    // Ctrl+W and Ctrl+Q close the window as Alt+F4 does, where no window
    // manager gives Alt+F4 a meaning.
    for (const QKeyCombination keys : { Qt::CTRL | Qt::Key_W, Qt::CTRL | Qt::Key_Q }) {
        auto* close = new QShortcut(QKeySequence(keys), this);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }
}

void TMainForm::alignControls()
{
    // Controls aligned to an edge keep their height across the window; the
    // grid takes what is left between them.
    const QRect client = rect();
    int top = client.top();
    int bottom = client.bottom() + 1;
    for (const ControlLayout& c : kMainFormLayout) {
        if (c.parent) {
            continue;
        }
        QWidget* w = findChild<QWidget*>(QString::fromLatin1(c.name), Qt::FindDirectChildrenOnly);
        if (c.align == ControlAlign::Top) {
            w->setGeometry(client.left(), top, client.width(), c.height);
            top += c.height;
        } else if (c.align == ControlAlign::Bottom) {
            bottom -= c.height;
            w->setGeometry(client.left(), bottom, client.width(), c.height);
        }
    }
    DBGrid1->setGeometry(client.left(), top, client.width(), std::max(0, bottom - top));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (ElasticForm1) {
        ElasticForm1->Showing();
    }
    if (!m_announced) {
        m_announced = true;
        QTimer::singleShot(0, this, [this] { AnnounceRecoveredEntries(); });
    }
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Until its first showing the window keeps its controls aligned; from
    // then on everything follows its size.
    if (ElasticForm1 && ElasticForm1->Rules().IsOpen()) {
        ElasticForm1->Resized();
    } else if (DBGrid1) {
        alignControls();
    }
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Tab goes on along the tab order from every control, as it leaves
    // the grid; Qt moves on plain Tab only.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        focusNextPrevChild(
            event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange) {
        ApplyRegionalSettings();
    }
    return QWidget::event(event);
}

void TMainForm::ApplyRegionalSettings()
{
    m_formats = ReadFormatSettings();
    Table1.SetFormatSettings(m_formats);
    for (TDateTimePicker* p : { DateTimePicker1, DateTimePicker2 }) {
        p->ApplyFormatSettings(m_formats);
    }
}

void TMainForm::SetReportHolder(TForm1* holder)
{
    m_reportHolder = holder;
}

// --- handlers ---------------------------------------------------------------------------

void TMainForm::CheckBox1Click(QObject*)
{
    try {
        SwitchDateRangeFilter(Table1, CheckBox1->Checked());
    } catch (...) {
        // The box shows what filtering really is, and the error box why;
        // shown here, as nothing may be thrown back through Qt's signals.
        CheckBox1->setChecked(Table1.Filtered());
        ShowCurrentException();
    }
}

void TMainForm::Table1CalcFields(TTable& dataSet)
{
    m_ledger.Table1CalcFields(dataSet);
}

void TMainForm::Table1NewRecord(TTable& dataSet)
{
    m_ledger.Table1NewRecord(dataSet);
}

void TMainForm::DateTimePicker1CloseUp(QObject* sender)
{
    DateTimePicker2CloseUp(sender);
}

void TMainForm::DateTimePicker2CloseUp(QObject*)
{
    try {
        RebuildDateRangeFilter(Table1, DateTimePicker1->Date(), DateTimePicker2->Date());
    } catch (...) {
        AlertBox(QString::fromUtf8(kFilterAlertText), QString::fromUtf8(kFilterAlertCaption));
    }
    if (!Table1.Working()) {
        m_rangeShown = { DateTimePicker1->Date(), DateTimePicker2->Date() };
    }
}

void TMainForm::followRange()
{
    // The box and the pickers show what filtering is once a change of it
    // is whole or stopped: a range stopped on the way is not in force.
    CheckBox1->setChecked(Table1.Filtered());
    const std::string picked = DateRangeFilterText(
        DateTimePicker1->Date(), DateTimePicker2->Date(), Table1.GetFormatSettings());
    if (Table1.Filter() == picked) {
        m_rangeShown = { DateTimePicker1->Date(), DateTimePicker2->Date() };
    } else {
        DateTimePicker1->SetDate(m_rangeShown.first);
        DateTimePicker2->SetDate(m_rangeShown.second);
    }
}

void TMainForm::BitBtn1Click(QObject*)
{
    if (!m_reportHolder) {
        return;
    }
    // The report walks the rows as a sort or a filter change under way
    // leaves them.
    try {
        Table1.FinishWork();
    } catch (...) {
        ShowCurrentException();
        return;
    }
    // The report walks the rows the grid shows; other programs' changes
    // wait until it is done.
    DBGrid1->HoldLiveChanges(true);
    const auto resume = qScopeGuard([this] { DBGrid1->HoldLiveChanges(false); });
    // The walk moves the grid row by row: a screen reader hears the progress
    // window, and the grid's place once the run is over.
    DBGrid1->HoldAnnouncements(true);
    const auto speak = qScopeGuard([this] { DBGrid1->HoldAnnouncements(false); });
    try {
        PrintReport(
            m_reportHolder->QuickRep1, m_reportHolder->Printer(), m_reportHolder->MessageInterval);
    } catch (...) {
        ShowCurrentException();
    }
}

void TMainForm::FormClose(QObject*, TCloseAction& action)
{
    if (!Table1.IsEditing()) {
        return;
    }
    // A pending entry is saved, text still being typed included. When that
    // fails the user is told why and the window stays open with the entry,
    // to be corrected or dropped with Escape.
    try {
        Table1.Post();
    } catch (...) {
        ShowCurrentException();
        action = TCloseAction::caNone;
    }
}

std::string TMainForm::SessionEnding()
{
    return m_sessionEnd->SaveOrRecover();
}

void TMainForm::AnnounceRecoveredEntries()
{
    const std::vector<std::string> files = UnannouncedRecoveryFiles(Table1.TableName);
    if (files.empty()) {
        return;
    }
    const bool one = files.size() == 1;
    QString text = one
        ? QStringLiteral("Al terminar una sesión anterior, una entrada no pudo guardarse en el "
                         "libro y quedó entera en este archivo:\n")
        : QStringLiteral("Al terminar sesiones anteriores, unas entradas no pudieron guardarse en "
                         "el libro y quedaron enteras en estos archivos:\n");
    QString commands;
    for (const std::string& f : files) {
        const std::filesystem::path path = std::filesystem::absolute(f).lexically_normal();
        text += QStringLiteral("\n") + QString::fromStdString(path.string());
        // Run in the file's folder, the names alone do; quoted, so that a
        // name never runs anything when the line is pasted.
        const std::string name = path.filename().string();
        const std::string ledger = name.substr(0, name.size() - 4) + ".db";
        commands += QStringLiteral("\nvandrel-table import-csv ")
            + QString::fromStdString(ShellQuotedPath(name) + " -o " + ShellQuotedPath(ledger));
    }
    text += one ? QStringLiteral("\n\nEn su carpeta, esta orden hace de ella un libro aparte:")
                : QStringLiteral("\n\nEn su carpeta, estas órdenes hacen de cada una un libro "
                                 "aparte:");
    text += commands;
    // Named once: the files stay, and later starts leave them be.
    MarkRecoveryFilesAnnounced(Table1.TableName, files);
    AlertBox(text, ApplicationTitle());
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    TCloseAction action = TCloseAction::caHide;
    FormClose(this, action);
    if (action == TCloseAction::caNone) {
        event->ignore();
        DBGrid1->setFocus(Qt::OtherFocusReason);
    } else {
        event->accept();
    }
}

} // namespace vandrel
