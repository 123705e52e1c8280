#include "platform/widgets/TDateTimePicker.h"

#include <algorithm>
#include <utility>

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "platform/widgets/ErrorBox.h"

namespace vandrel {

namespace {

const QDate kFirstDay(100, 1, 1);
const QDate kLastDay(9999, 12, 31);
const QDate kStartDay(1999, 1, 22);

// Letters in a literal would be read as format characters: quote them.
void appendLiteral(QString& format, QString literal)
{
    if (literal.isEmpty()) {
        return;
    }
    bool needsQuotes = false;
    for (QChar c : literal) {
        needsQuotes = needsQuotes || c.isLetter() || c == u'\'';
    }
    if (!needsQuotes) {
        format += literal;
        return;
    }
    format += u'\'' + literal.replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

TDateTimePicker::TDateTimePicker(QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setMinimumDate(kFirstDay);
    setMaximumDate(kLastDay);
    ApplyFormatSettings(ReadFormatSettings());
    setDate(kStartDay);
    lineEdit()->installEventFilter(this);
}

// A calendar costs more to make than the rest of the main window together
// (its navigation icons), so it is made when it first drops down.
void TDateTimePicker::ensureCalendar()
{
    if (m_popup) {
        return;
    }
    // A day is picked by a click on it or by Enter. The calendar is ours so
    // that these connections come before the popup's own, which applies the
    // day and closes the popup at once: the close then knows it was a pick.
    auto* calendar = new QCalendarWidget(this);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    connect(calendar, &QCalendarWidget::clicked, this, [this] { m_picked = true; });
    connect(calendar, &QCalendarWidget::activated, this, [this] { m_picked = true; });
    setCalendarWidget(calendar);
    // Its arrows show only pictures, its table only days: a screen reader
    // needs their names.
    const std::pair<const char*, const char*> names[] = {
        { "qt_calendar_prevmonth", "Mes anterior" },
        { "qt_calendar_nextmonth", "Mes siguiente" },
        { "qt_calendar_yearedit", "Año" },
        { "qt_calendar_calendarview", "Calendario" },
    };
    for (const auto& [object, name] : names) {
        if (auto* part = calendar->findChild<QWidget*>(QLatin1String(object))) {
            part->setAccessibleName(QString::fromUtf8(name));
        }
    }
    m_popup = calendar->window();
    m_popup->installEventFilter(this);
}

void TDateTimePicker::mousePressEvent(QMouseEvent* event)
{
    // The press has given this picker the focus already. When the control
    // that had it took it back (the grid, on text that is no value), the
    // move was refused, and the drop-down with it.
    const QWidget* focus = window()->focusWidget();
    if ((focusPolicy() & Qt::ClickFocus) && focus != this && !isAncestorOf(focus)) {
        event->accept();
        return;
    }
    ensureCalendar();
    QDateEdit::mousePressEvent(event);
}

TDateTime TDateTimePicker::Date() const
{
    const QDate d = date();
    return EncodeDate(d.year(), d.month(), d.day());
}

void TDateTimePicker::SetDate(TDateTime value)
{
    const CivilDate d = DecodeDate(value);
    setDate(QDate(d.year, d.month, d.day));
}

void TDateTimePicker::ApplyFormatSettings(const FormatSettings& settings)
{
    setDisplayFormat(QtDateFormat(settings.ShortDateFormat, settings.DateSeparator));
}

QString TDateTimePicker::QtDateFormat(
    std::string_view shortDateFormat, std::string_view dateSeparator)
{
    QString format;
    QString literal;
    const std::string_view in = shortDateFormat;
    std::size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = in.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? in.size() : end;
            literal += QString::fromUtf8(in.substr(i + 1, stop - i - 1));
            i = stop == in.size() ? stop : stop + 1;
            continue;
        }
        const char lower = static_cast<char>(c | 0x20);
        if (lower != 'd' && lower != 'm' && lower != 'y') {
            // One UTF-8 character at a time, so that a multi-byte separator
            // stays whole.
            std::size_t len = 1;
            while (
                i + len < in.size() && (static_cast<unsigned char>(in[i + len]) & 0xC0) == 0x80) {
                ++len;
            }
            if (c == '/') {
                literal += QString::fromUtf8(dateSeparator);
            } else {
                literal += QString::fromUtf8(in.substr(i, len));
            }
            i += len;
            continue;
        }
        std::size_t count = 1;
        while (i + count < in.size() && (in[i + count] | 0x20) == lower) {
            ++count;
        }
        i += count;
        appendLiteral(format, literal);
        literal.clear();
        switch (lower) {
        case 'd':
            format += QString(static_cast<qsizetype>(std::min<std::size_t>(count, 4)), u'd');
            break;
        case 'm':
            format += QString(static_cast<qsizetype>(std::min<std::size_t>(count, 4)), u'M');
            break;
        default:
            format += count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            break;
        }
    }
    appendLiteral(format, literal);
    return format;
}

bool TDateTimePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && !lineEdit()->hasSelectedText()) {
        // A click leaves the cursor inside a part, where a typed digit
        // makes no date and is refused; selected, the part is replaced as
        // typed.
        QMetaObject::invokeMethod(this, &TDateTimePicker::selectPartAtCursor, Qt::QueuedConnection);
    }
    if (watched == m_popup) {
        if (event->type() == QEvent::Show) {
            m_dateAtDropDown = date();
            m_picked = false;
        } else if (event->type() == QEvent::Hide) {
            // Moving about the calendar with the arrow keys changes the date
            // while it is open; closing it without a pick puts it back.
            if (!m_picked) {
                setDate(m_dateAtDropDown);
            }
            m_picked = false;
            raiseCloseUp();
        }
    }
    return QDateEdit::eventFilter(watched, event);
}

void TDateTimePicker::keyPressEvent(QKeyEvent* event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        // Not a move between the parts: the window takes Ctrl+Tab on to the
        // next control.
        event->ignore();
        return;
    }
    const bool autoAdvanced = std::exchange(m_autoAdvanced, false);
    if (isPartSeparator(*event)) {
        // Qt would take the separator for Tab and leave the control. Right
        // after two digits filled a part and moved on, it is the one the
        // user typed between them, and moves nothing.
        if (!autoAdvanced && currentSectionIndex() + 1 < sectionCount()) {
            selectPart(currentSectionIndex() + 1);
        }
        event->accept();
        return;
    }
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        // The cursor alone at an end would refuse every digit typed there.
        selectPart(event->key() == Qt::Key_Home ? 0 : sectionCount() - 1);
        event->accept();
        return;
    }
    const bool dropDownKey = (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier);
    if (!dropDownKey || isReadOnly()) {
        const bool digit = event->text().size() == 1 && event->text().front().isDigit();
        const bool intoYear = currentSection() == YearSection && digit;
        const int part = currentSectionIndex();
        QDateEdit::keyPressEvent(event);
        if (intoYear) {
            placeTypedYear();
        }
        m_autoAdvanced = digit && currentSectionIndex() != part;
        return;
    }
    // Qt opens the calendar only for a press on the arrow; make one there.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QPoint arrow
        = style()
              ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this)
              .center();
    QMouseEvent press(QEvent::MouseButtonPress, arrow, mapToGlobal(arrow), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    ensureCalendar();
    QDateEdit::mousePressEvent(&press);
    event->accept();
}

bool TDateTimePicker::isPartSeparator(const QKeyEvent& event) const
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    const QString text = event.text();
    if (text.size() != 1 || text.front().isLetterOrNumber() || text.front().isSpace()) {
        return false;
    }
    // The short date format's own separators, and "/", "-" and "." typed
    // as the ones people write dates with.
    if (text == u"/" || text == u"-" || text == u".") {
        return true;
    }
    return lineEdit()->text().contains(text);
}

void TDateTimePicker::selectPart(int index)
{
    setCurrentSectionIndex(index);
    setSelectedSection(sectionAt(index));
}

void TDateTimePicker::selectPartAtCursor()
{
    // The editor does not follow a cursor placed by the mouse: find the part
    // from the text, walking the parts in order so equal texts stay apart.
    const QString text = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    int from = 0;
    for (int i = 0; i < sectionCount(); ++i) {
        const QString part = sectionText(sectionAt(i));
        const int start = static_cast<int>(text.indexOf(part, from));
        if (start < 0) {
            return;
        }
        from = start + static_cast<int>(part.size());
        if (cursor <= from || i == sectionCount() - 1) {
            setCurrentSectionIndex(i);
            setSelectedSection(sectionAt(i));
            return;
        }
    }
}

void TDateTimePicker::placeTypedYear()
{
    if (!displayFormat().contains(QStringLiteral("yy"))
        || displayFormat().contains(QStringLiteral("yyy"))) {
        return;
    }
    // The editor reads two digits in the century of the date it held
    // before, 1999 at the start; the program's rule is today's century.
    if (sectionText(YearSection).size() != 2) {
        return;
    }
    const QDate held = date();
    const int century = QDate::currentDate().year() / 100 * 100;
    const int year = century + held.year() % 100;
    if (year != held.year()) {
        setDate(QDate(
            year, held.month(), std::min(held.day(), QDate(year, held.month(), 1).daysInMonth())));
    }
}

bool TDateTimePicker::focusNextPrevChild(bool next)
{
    // The window's tab chain, past QDateTimeEdit's step to its next part.
    return QWidget::focusNextPrevChild(next); // NOLINT(bugprone-parent-virtual-call)
}

void TDateTimePicker::raiseCloseUp()
{
    if (OnCloseUp) {
        RunHandler([this] { OnCloseUp(this); });
    }
    emit closeUp();
}

} // namespace vandrel
