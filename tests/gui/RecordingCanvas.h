#pragma once

#include <vector>

#include <QPoint>
#include <QRect>

#include "platform/widgets/TCanvas.h"

/// One drawing call as a canvas saw it, with the brush and pen it had then.
struct CanvasCall {
    enum class Kind {
        FillRect,
        Polygon,
    };
    Kind kind;
    QRect rect;
    std::vector<QPoint> points;
    vandrel::TColor brushColor;
    vandrel::TBrushStyle brushStyle;
    bool brushHasPattern;
    vandrel::TColor penColor;
};

/// A canvas that draws nothing and keeps every call.
class RecordingCanvas final : public vandrel::TCanvas {
public:
    void FillRect(const QRect& rect) override { record(CanvasCall::Kind::FillRect, rect, {}); }

    void Polygon(std::span<const QPoint> points) override
    {
        record(CanvasCall::Kind::Polygon, QRect(), { points.begin(), points.end() });
    }

    std::vector<CanvasCall> calls;

private:
    void record(CanvasCall::Kind kind, const QRect& rect, std::vector<QPoint> points)
    {
        calls.push_back({ kind, rect, std::move(points), Brush().Color(), Brush().Style(),
            !Brush().Bitmap().isNull(), Pen().Color() });
    }
};
