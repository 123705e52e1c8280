#pragma once

#include <functional>
#include <string_view>

#include <QDateEdit>
#include <QString>

#include "platform/locale/DateTime.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

/// A date picker: a field edited part by part (day, month, year; no free
/// text) with a drop-down calendar. It holds a whole day, starts at
/// 22 January 1999 whatever today is, and takes any day from 1 January 100
/// to 31 December 9999.
///
/// When the calendar closes, the picker first takes the day picked there
/// (a click on a day, or Enter) or else goes back to the date it had when
/// the calendar opened (Escape, a click outside), and then raises OnCloseUp
/// and closeUp(); changes typed in the field raise neither.
///
/// A click on a part of the date selects that part, so typing replaces it;
/// Home and End select the first and the last part; the date separator (and
/// "/", "-" or "." as typed alternatives) moves on to the next part, and
/// never out of the picker;
/// a two-digit year typed in the field lies in the current century, as
/// typed dates do everywhere else in the program.
class TDateTimePicker : public QDateEdit {
    Q_OBJECT

public:
    /// A picker showing dates in the process's short date format.
    explicit TDateTimePicker(QWidget* parent = nullptr);

    /// The date held, as a whole day.
    TDateTime Date() const;
    /// Holds the day of value; its time of day is dropped. Raises no
    /// OnCloseUp.
    void SetDate(TDateTime value);

    /// Shows dates in settings' short date format from now on.
    void ApplyFormatSettings(const FormatSettings& settings);

    /// The Qt display format for a short date format in d/m/y letters,
    /// "/" standing for dateSeparator: "dd/mm/yy" with "/" gives "dd/MM/yy".
    /// Anything but the letters d, m and y is shown as it stands; text in
    /// single or double quotes too.
    static QString QtDateFormat(std::string_view shortDateFormat, std::string_view dateSeparator);

    /// Raised each time the drop-down calendar closes, with the picker as
    /// sender, after the picked day has been taken.
    std::function<void(QObject* sender)> OnCloseUp;

signals:
    /// Emitted with OnCloseUp, after it.
    void closeUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// F4 and Alt+Down open the calendar as a click on the arrow does.
    void keyPressEvent(QKeyEvent* event) override;
    /// A press on the arrow drops the calendar down, made the first time.
    void mousePressEvent(QMouseEvent* event) override;
    /// Tab leaves the picker for the next control; the parts of the date
    /// are reached with the arrow keys.
    bool focusNextPrevChild(bool next) override;

private:
    void raiseCloseUp();
    void ensureCalendar();
    /// Whether a typed key is a separator between the parts of the date.
    bool isPartSeparator(const QKeyEvent& event) const;
    /// Makes the part at index current and selects it, for typing over.
    void selectPart(int index);
    /// Selects the part of the date the cursor stands in.
    void selectPartAtCursor();
    /// After a digit typed into a two-digit year: the year in this century.
    void placeTypedYear();

    QWidget* m_popup = nullptr;
    QDate m_dateAtDropDown;
    bool m_picked = false;
    /// The last key was a digit that filled a part and moved to the next.
    bool m_autoAdvanced = false;
};

} // namespace vandrel
