/*
 * Turns find requests from the bar and the shortcuts into searches on the table, and reports their
 * outcome on the bar. The bar's OnFind and Find() both end in find(), which starts the work with
 * TTable::BeginFind; the result comes back through showFound(). If the table is still working
 * after that call, a timer leads to showSearching(), which puts itself off until the search has
 * run long enough to mention.
 */
#include "ui/LedgerFind.h"

#include <chrono>

#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TFindBar.h"

namespace vandrel {

LedgerFind::LedgerFind(QWidget& window, TTable& table, const TField& field, TDBGrid& grid)
    : QObject(&window)
    , m_table(table)
    , m_field(field)
    , m_grid(grid)
    , m_bar(new TFindBar(
          {
              QString::fromUtf8(kLedgerFindTexts.caption),
              QString::fromUtf8(kLedgerFindTexts.next),
              QString::fromUtf8(kLedgerFindTexts.previous),
              QString::fromUtf8(kLedgerFindTexts.close),
          },
          &window))
{
    m_bar->setObjectName(QStringLiteral("FindBar1"));
    m_bar->OnFind = [this](const QString& text, bool forward) { find(text, forward); };
    m_bar->OnClose = [this] { m_grid.setFocus(Qt::OtherFocusReason); };
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &window);
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), &window);
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &window);
    connect(open, &QShortcut::activated, this, &LedgerFind::Open);
    connect(next, &QShortcut::activated, this, [this] { Find(true); });
    connect(previous, &QShortcut::activated, this, [this] { Find(false); });
    // The bar lies along the window's foot, over the empty status bar, so
    // that it hides as little of the grid as it can.
    window.installEventFilter(this);
}

void LedgerFind::Open()
{
    // Resizes are ignored while the bar is hidden, so its geometry may be stale and is set before
    // it appears.
    place();
    m_bar->Open();
}

void LedgerFind::Find(bool forward)
{
    if (m_bar->Text().isEmpty()) {
        Open();
        return;
    }
    // A closed bar keeps its text, so F3 can repeat the search. The bar is shown again for its
    // messages, but without Open(), which would move the keyboard into its field.
    if (m_bar->isHidden()) {
        place();
        m_bar->show();
        m_bar->raise();
    }
    find(m_bar->Text(), forward);
}

void LedgerFind::find(const QString& text, bool forward)
{
    if (text.isEmpty()) {
        return;
    }
    m_bar->ShowMessage({});
    try {
        // The callback may run after find() has returned, so it holds its own copies of the text
        // and the direction.
        m_table.BeginFind(m_field, text.toStdString(), forward,
            [this, text, forward](
                std::optional<FindResult> result) { showFound(text, forward, result); });
    } catch (...) {
        m_bar->ShowMessage({});
        ShowCurrentException();
        return;
    }
    if (m_table.Working()) {
        QTimer::singleShot(TDBGrid::kBusyDelayMs, this, &LedgerFind::showSearching);
    }
}

void LedgerFind::showSearching()
{
    // The result is already in; going on would overwrite its message with the searching text.
    if (!m_table.Working()) {
        return;
    }
    // Waiting for a sort or a filter change, which the grid's line tells of.
    if (m_table.CurrentWork() != WorkKind::Find) {
        QTimer::singleShot(TDBGrid::kBusyDelayMs, this, &LedgerFind::showSearching);
        return;
    }
    // A search begun since the one that set this off waits its own while.
    const auto ran
        = std::chrono::duration_cast<std::chrono::milliseconds>(m_table.WorkTime()).count();
    // For example, with a delay of 500 ms, a search 200 ms old is looked at again after 300 ms.
    if (ran < TDBGrid::kBusyDelayMs) {
        QTimer::singleShot(
            TDBGrid::kBusyDelayMs - static_cast<int>(ran), this, &LedgerFind::showSearching);
        return;
    }
    m_bar->ShowMessage(QString::fromUtf8(kLedgerFindTexts.searching));
}

void LedgerFind::showFound(const QString& text, bool forward, std::optional<FindResult> result)
{
    // Stopped or failed: the current entry stays, and the error box says
    // why when it failed.
    if (!result) {
        m_bar->ShowMessage({});
        return;
    }
    switch (*result) {
    case FindResult::Found:
        m_bar->ShowMessage({});
        break;
    case FindResult::FoundAfterWrapping:
        m_bar->ShowMessage(QString::fromUtf8(
            forward ? kLedgerFindTexts.wrappedForward : kLedgerFindTexts.wrappedBackward));
        break;
    case FindResult::NotFound:
        m_bar->ShowMessage(QString::fromUtf8(kLedgerFindTexts.notFound).arg(text));
        break;
    }
}

void LedgerFind::place()
{
    const QWidget* window = m_bar->parentWidget();
    const int height = m_bar->sizeHint().height();
    // In the window's own coordinates: a bar 30 pixels high in a window of 433 starts at 403.
    m_bar->setGeometry(0, window->height() - height, window->width(), height);
}

bool LedgerFind::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bar->parentWidget() && event->type() == QEvent::Resize && m_bar->isVisible()) {
        place();
    }
    // The resize is only observed, not consumed, so the window still handles it.
    return QObject::eventFilter(watched, event);
}

} // namespace vandrel
