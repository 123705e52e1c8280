#include "ui/ElasticFormWindow.h"

#include <algorithm>
#include <stdexcept>

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TLabel.h"

namespace vandrel {

namespace {

// A size that rounds to nothing still gets the smallest font there is.
int pixelsAt(int points)
{
    return std::max(1, PixelsFromPoints(points));
}

void setFontSize(QWidget* w, int points)
{
    if (w->font().pixelSize() != pixelsAt(points)) {
        QFont f = w->font();
        f.setPixelSize(pixelsAt(points));
        w->setFont(f);
    }
}

ElasticSize sizeOf(const QSize& s)
{
    return { s.width(), s.height() };
}

} // namespace

ElasticFormWindow::ElasticFormWindow(
    QWidget& window, std::span<const ControlLayout> controls, const TElasticFormSettings& settings)
    : m_window(window)
    , m_controls(controls)
    , m_rules(controls, settings)
{
    for (const ControlLayout& c : controls) {
        auto* w = window.findChild<QWidget*>(QString::fromLatin1(c.name));
        if (!w) {
            throw std::logic_error(std::string("proportional layout: no control ") + c.name);
        }
        m_widgets.push_back(w);
        if (c.kind == ControlKind::DBGrid) {
            m_grid = qobject_cast<TDBGrid*>(w);
        }
    }
}

void ElasticFormWindow::Showing()
{
    if (m_rules.IsOpen()) {
        return;
    }
    ElasticGridDesign grid;
    if (m_grid) {
        grid.columnWidths = m_grid->ColumnWidths();
        grid.rowHeight = m_grid->RowHeight();
        grid.titleFontPoints = PointsFromPixels(m_grid->TitleFont().pixelSize());
    }
    const QScreen* screen = m_window.screen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int fontPixels = m_window.font().pixelSize() > 0 ? m_window.font().pixelSize()
                                                           : m_rules.Settings().FontPixels;
    const ElasticRect opening = m_rules.Open(area.width(), area.height(), fontPixels, grid);

    // The opening geometry is the outer one; the client area is what the
    // frame leaves of it. A frame not known yet counts as none: a window
    // manager frames the window only once it is mapped, and while it takes
    // the window over the frame reads wrong often enough (sides swapped,
    // negative, or no word at all) that putting the window right afterwards
    // lands it somewhere different from run to run.
    const QMargins frame
        = m_window.windowHandle() ? m_window.windowHandle()->frameMargins() : QMargins();
    const QSize client(std::max(1, opening.width - frame.left() - frame.right()),
        std::max(1, opening.height - frame.top() - frame.bottom()));
    if (!(m_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        m_laying = true;
        m_window.move(area.left() + opening.left, area.top() + opening.top);
        m_window.resize(client);
        m_laying = false;
    }
    m_rules.SetReference(sizeOf(client));
    layOut();
}

void ElasticFormWindow::Resized()
{
    if (m_rules.IsOpen() && !m_laying) {
        layOut();
    }
}

void ElasticFormWindow::layOut()
{
    m_laying = true;
    const ElasticPlacement p
        = m_rules.Place(sizeOf(m_window.size()), sizeOf(m_window.frameGeometry().size()));

    // Fonts first: the grid's title row and the heights the controls would
    // like follow them.
    setFontSize(&m_window, p.windowFontPoints);
    for (std::size_t i = 0; i < m_widgets.size(); ++i) {
        if (p.fontPoints[i] > 0 || m_controls[i].fontPixels) {
            setFontSize(m_widgets[i], p.fontPoints[i]);
        }
    }
    if (m_grid && m_grid->TitleFont().pixelSize() != pixelsAt(p.gridTitleFontPoints)) {
        QFont title = m_grid->TitleFont();
        title.setPixelSize(pixelsAt(p.gridTitleFontPoints));
        m_grid->SetTitleFont(title);
    }
    for (std::size_t i = 0; i < m_widgets.size(); ++i) {
        const ElasticRect& r = p.rects[i];
        m_widgets[i]->setGeometry(r.left, r.top, std::max(0, r.width), std::max(0, r.height));
        if (auto* label = qobject_cast<TLabel*>(m_widgets[i])) {
            label->FitToText();
        }
    }
    layOutGrid();
    m_laying = false;
}

void ElasticFormWindow::layOutGrid()
{
    if (!m_grid) {
        return;
    }
    if (!m_rules.HasGridReference()) {
        // The base layout: the grid's inner size with its base columns is
        // the one all later sizes are measured against.
        m_grid->SetColumnWidths(m_rules.BaseGrid().columnWidths);
        m_grid->SetRowHeight(m_rules.BaseGrid().rowHeight);
        m_rules.SetGridReference(sizeOf(m_grid->InnerSize()));
        return;
    }
    // New widths can show or hide the horizontal scroll bar, which changes
    // the inner height the rows are sized by: the rows come after the
    // columns have settled. (Each new row height is a pass over every row.)
    for (int round = 0; round < 3; ++round) {
        const QSize inner = m_grid->InnerSize();
        const ElasticGridSizes sizes = m_rules.GridSizes(sizeOf(inner));
        m_grid->SetColumnWidths(sizes.columnWidths);
        if (m_grid->InnerSize() != inner) {
            continue;
        }
        m_grid->SetRowHeight(sizes.rowHeight);
        if (m_grid->InnerSize() == inner) {
            break;
        }
    }
}

} // namespace vandrel
