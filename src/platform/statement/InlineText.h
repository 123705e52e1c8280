#pragma once

// xlsx text held inline in its cells, which liborcus 0.17 passes over.

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/statement/SheetCells.h"

namespace vandrel {

/// liborcus 0.17 passes over a cell that holds its text inline (<c
/// t="inlineStr"><is><t>…</t></is></c>, as streaming writers put it) without
/// a word. Such a sheet is written again with each of those cells a
/// shared-string cell numbered from kFirstInlineText on, past any count of
/// the file's own strings, its text kept beside the workbook.
inline constexpr std::size_t kFirstInlineText = std::size_t { 1 } << 30;

struct InlineText {
    std::string archive; ///< the workbook, its inline cells made shared-string ones
    std::vector<std::string> texts; ///< from kFirstInlineText on
};

/// The sheet's XML written again through libxml2's reader and writer, each
/// cell of t="inlineStr" a shared-string cell numbered kFirstInlineText +
/// its index in `texts`, its text (runs joined, phonetic readings left out)
/// appended there. Empty when the sheet is not well-formed XML or declares
/// a document type (entities).
std::string SheetWithSharedText(const std::string& sheet, std::vector<std::string>& texts);

/// While the text inline in the sheets is looked for, the rows read are
/// held back: when there is some, this reading is dropped (Restart thrown
/// from the call that learns it) for one of the sheets written again.
class HeldRows : public SheetVisitor {
public:
    struct Restart { };

    HeldRows(SheetVisitor& out, std::future<std::optional<InlineText>>& found)
        : m_out(out)
        , m_found(found)
    {
    }
    bool BeginSheet(const std::string& name) override
    {
        if (passing()) {
            return m_out.BeginSheet(name);
        }
        m_held.push_back({ 'S', name, {} });
        return true;
    }
    void Row(const SheetRow& row) override
    {
        if (passing()) {
            m_out.Row(row);
        } else {
            m_held.push_back({ 'R', {}, row });
        }
    }
    void EndSheet() override
    {
        if (passing()) {
            m_out.EndSheet();
        } else {
            m_held.push_back({ 'E', {}, {} });
        }
    }
    /// Once the reading is done: the rows still held handed on, unless the
    /// reading must be done again (Restart).
    void Finish()
    {
        if (!m_passing && !m_again) {
            m_found.wait();
        }
        passing();
    }
    /// The workbook written again, after Restart.
    const InlineText& Again() const { return *m_again; }

private:
    struct Held {
        char kind;
        std::string name;
        SheetRow row;
    };
    bool passing()
    {
        if (m_passing) {
            return true;
        }
        if (m_again) {
            throw Restart {};
        }
        if (m_found.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return false;
        }
        m_again = m_found.get();
        if (m_again) {
            throw Restart {};
        }
        m_passing = true;
        bool wanted = true;
        for (const Held& h : m_held) {
            if (h.kind == 'S') {
                wanted = m_out.BeginSheet(h.name);
            } else if (h.kind == 'E') {
                m_out.EndSheet();
            } else if (wanted) {
                m_out.Row(h.row);
            }
        }
        std::vector<Held>().swap(m_held);
        return true;
    }

    SheetVisitor& m_out;
    std::future<std::optional<InlineText>>& m_found;
    std::optional<InlineText> m_again;
    std::vector<Held> m_held;
    bool m_passing = false;
};

} // namespace vandrel
