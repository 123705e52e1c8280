#pragma once

#include <span>
#include <vector>

#include "ui/MainFormLayout.h"
#include "ui/TElasticForm.h"

class QWidget;

namespace vandrel {

class TDBGrid;

/// Keeps a window built from a layout table in proportion: it measures the
/// window and its controls, asks the rules of TElasticForm where they go,
/// and puts them there. Nothing is kept between runs.
class ElasticFormWindow {
public:
    /// For window, whose controls are named as in controls (one of them a
    /// TDBGrid, aligned to the client area). The window must outlive it.
    ElasticFormWindow(QWidget& window, std::span<const ControlLayout> controls,
        const TElasticFormSettings& settings = kElasticForm1Settings);

    /// At the first showing: the opening geometry on the window's screen,
    /// the base layout, the reference size, then one layout pass. Later
    /// calls do nothing.
    void Showing();
    /// After every change of the window's size (before the first showing,
    /// nothing happens).
    void Resized();

    const TElasticForm& Rules() const { return m_rules; }

private:
    void layOut();
    void layOutGrid();

    QWidget& m_window;
    std::span<const ControlLayout> m_controls;
    TElasticForm m_rules;
    std::vector<QWidget*> m_widgets; ///< by the table's order
    TDBGrid* m_grid = nullptr;
    bool m_laying = false;
};

} // namespace vandrel
