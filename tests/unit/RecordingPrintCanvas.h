#pragma once

// A print canvas that draws nothing and keeps every call, with metrics
// simple enough to reason about: one device unit is a tenth of a
// millimetre, a character is as many units wide as its font has points, a
// line four times as high.

#include <functional>
#include <string>
#include <vector>

#include "platform/report/PrintCanvas.h"

namespace vandrel::testing {

struct PrintCall {
    enum class Kind {
        BeginDocument,
        BeginPage,
        EndPage,
        EndDocument,
        AbortDocument,
        FillRect,
        Text,
        Line,
    };
    Kind kind;
    int x = 0; ///< FillRect, Line: left; Text: the anchor
    int y = 0; ///< top
    int right = 0; ///< FillRect, Line
    int bottom = 0; ///< FillRect; Line: y + thickness
    TextAlignment alignment = TextAlignment::Left;
    ReportFont font {};
    std::string text {}; ///< Text; BeginDocument: the title
};

class RecordingPrintCanvas final : public PrintCanvas {
public:
    DeviceGeometry Geometry() const override { return geometry; }

    void BeginDocument(const std::string& title) override
    {
        // Named, not a list of blanks: GCC 12 takes the font of such a list
        // for uninitialised (-Wmaybe-uninitialized).
        PrintCall call { PrintCall::Kind::BeginDocument };
        call.text = title;
        add(call);
    }
    void BeginPage() override { add({ PrintCall::Kind::BeginPage }); }
    void EndPage() override { add({ PrintCall::Kind::EndPage }); }
    void EndDocument() override { add({ PrintCall::Kind::EndDocument }); }
    void AbortDocument() override { add({ PrintCall::Kind::AbortDocument }); }

    void FillRect(int left, int top, int right, int bottom) override
    {
        add({ PrintCall::Kind::FillRect, left, top, right, bottom });
    }
    void TextOut(int x, int y, TextAlignment alignment, const ReportFont& font,
        std::string_view text) override
    {
        add({ PrintCall::Kind::Text, x, y, 0, 0, alignment, font, std::string(text) });
    }
    void HorizontalLine(int left, int right, int y, int thickness) override
    {
        add({ PrintCall::Kind::Line, left, y, right, y + thickness });
    }

    int TextWidth(const ReportFont& font, std::string_view text) override
    {
        int characters = 0;
        for (const char c : text) {
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        return characters * font.Size;
    }
    int FontHeight(const ReportFont& font) override { return font.Size * 4; }

    /// Texts drawn, with the page they are on (from 1).
    struct PageText {
        int page;
        PrintCall call;
    };
    std::vector<PageText> texts() const
    {
        std::vector<PageText> out;
        int page = 0;
        for (const PrintCall& c : calls) {
            if (c.kind == PrintCall::Kind::BeginPage) {
                ++page;
            } else if (c.kind == PrintCall::Kind::Text) {
                out.push_back({ page, c });
            }
        }
        return out;
    }
    int count(PrintCall::Kind kind) const
    {
        int n = 0;
        for (const PrintCall& c : calls) {
            n += c.kind == kind;
        }
        return n;
    }

    DeviceGeometry geometry { 254, 254, 0, 0 };
    std::vector<PrintCall> calls;
    /// Runs before each call is kept (a test can fail the canvas).
    std::function<void(const PrintCall&)> onCall;

private:
    void add(PrintCall call)
    {
        if (onCall) {
            onCall(call);
        }
        calls.push_back(std::move(call));
    }
};

} // namespace vandrel::testing
