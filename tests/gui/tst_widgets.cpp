// The form-library stand-ins: date picker, picture button, check box,
// label, bevel, and the pictures they are shown with.
#include <functional>

#include <QCalendarWidget>
#include <QFile>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QLineEdit>
#include <QTest>

#include "VandrelResources.h"
#include "platform/locale/DateTime.h"
#include "platform/widgets/TBevel.h"
#include "platform/widgets/TBitBtn.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDateTimePicker.h"
#include "platform/widgets/TLabel.h"
#include "vandrel_version.h"

using namespace vandrel;

namespace {

// The colour at the bottom-left of the print picture, which the button shows as clear. The tests
// below compare whole pixels with it, so the picture must first be in a format whose alpha reads
// 255.
const QRgb kOlive = qRgb(0x80, 0x80, 0x00);

// A picker in a shown window, with a count of its close-ups and the date it
// held when each was raised.
struct PickerFixture {
    QWidget window;
    // A child of window, which deletes it; window has to be declared first so that it exists when
    // this initialiser runs.
    TDateTimePicker* picker = new TDateTimePicker(&window);
    int closeUps = 0;
    QDate dateAtCloseUp;
    QObject* sender = nullptr;

    // The handler keeps a pointer to this fixture, so a fixture must stay where it was built and
    // not be copied or moved. It reads the picker's date inside the call, which lets a test tell
    // the date at close-up from the date afterwards.
    PickerFixture()
    {
        window.resize(300, 260);
        picker->setGeometry(10, 10, 100, 21);
        picker->OnCloseUp = [this](QObject* s) {
            ++closeUps;
            sender = s;
            dateAtCloseUp = picker->date();
        };
        window.show();
        window.activateWindow();
        picker->setFocus();
    }

    // The calendar sits inside a popup of its own; window() climbs from the calendar to that
    // top-level widget, the one whose visibility tells whether the calendar is open.
    QWidget* popup() const { return picker->calendarWidget()->window(); }
    QTableView* days() const { return picker->calendarWidget()->findChild<QTableView*>(); }

    // Opens the calendar as a user does, by the arrow. The place of the arrow depends on the
    // style, so the style is asked for it with the picker described as an editable combo box.
    void dropDown()
    {
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QRect arrow = picker->style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, picker);
        QTest::mouseClick(picker, Qt::LeftButton, {}, arrow.center());
    }

    // The day cell of the calendar's current month showing dayNumber.
    QModelIndex dayCell(int dayNumber) const
    {
        const QAbstractItemModel* model = days()->model();
        bool inMonth = false;
        // Row 0 holds the names of the weekdays. The first days shown may belong to the month
        // before: for January 1999 the 28th of December comes ahead of the 1st, so a search for 28
        // must not match until a 1 has been passed.
        for (int row = 1; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const int shown = model->index(row, column).data().toInt();
                if (shown == 1) {
                    inMonth = true;
                }
                if (inMonth && shown == dayNumber) {
                    return model->index(row, column);
                }
            }
        }
        // An invalid index when the month has no such day; callers check it before they click.
        return {};
    }
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data supplies the rows
// for the slot of the same name without the ending, which then runs once a row. Each test builds
// its own objects, so none depends on what an earlier one left.
class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void pickerStartsAt22January1999();
    void pickerHoldsWholeDaysOverTheWholeRange();
    void pickerDisplayFormat_data();
    void pickerDisplayFormat();
    void pickerShowsTheSettingsShortDate();
    void typingReplacesTheClickedPart_data();
    void typingReplacesTheClickedPart();
    void closeUpFiresOnceAfterTheDateIsTaken_data();
    void closeUpFiresOnceAfterTheDateIsTaken();
    void keyboardEditsInTheFieldRaiseNoCloseUp();
    void dropDownKeysOpenTheCalendar_data();
    void dropDownKeysOpenTheCalendar();

    void bitBtnSplitsItsPictureAndClearsTheBottomLeftColour();
    void bitBtnPrintPictureIsClearWhereOlive();
    void bitBtnLaysOutPictureAndCaption();
    void bitBtnPaintsTheImageForItsState();
    void bitBtnRaisesOnClickForMouseAndKeys();

    void checkBoxRaisesOnClickForUserChangesOnly();
    void labelFitsItsText();
    void bevelPaintsALoweredBox();

    void iconIsA32PixelPictureWithClearBackground();
    void installedIconMatchesTheDrawing();
    void versionRecord();
};

void TestWidgets::pickerStartsAt22January1999()
{
    TDateTimePicker picker;
    QCOMPARE(picker.date(), QDate(1999, 1, 22));
    // Date() counts days, with day 0 at 30 December 1899; 36182 days later is 22 January 1999.
    QCOMPARE(picker.Date(), 36182.0);
    QVERIFY(picker.calendarPopup());
}

void TestWidgets::pickerHoldsWholeDaysOverTheWholeRange()
{
    TDateTimePicker picker;
    // The .75 is a time of 18:00 on that day. It is dropped, not rounded up to 36183.
    picker.SetDate(36182.75);
    QCOMPARE(picker.Date(), 36182.0);
    QCOMPARE(picker.date(), QDate(1999, 1, 22));

    // No earliest or latest date of its own: days before 1899 (negative
    // numbers) and far ahead are held as they are.
    picker.SetDate(EncodeDate(1800, 5, 1));
    QCOMPARE(picker.date(), QDate(1800, 5, 1));
    QCOMPARE(picker.Date(), EncodeDate(1800, 5, 1));
    picker.SetDate(EncodeDate(100, 1, 1));
    QCOMPARE(picker.date(), QDate(100, 1, 1));
    picker.SetDate(EncodeDate(9999, 12, 31));
    QCOMPARE(picker.date(), QDate(9999, 12, 31));
}

// The slash in a short date is a placeholder that the separator replaces, as the "iso" row shows:
// yyyy/mm/dd with "-" gives yyyy-MM-dd. The month letters have to become capitals, because a small
// m means minutes to Qt.
void TestWidgets::pickerDisplayFormat_data()
{
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("qtFormat");
    QTest::newRow("es") << "dd/mm/yy"
                        << "/"
                        << "dd/MM/yy";
    QTest::newRow("us") << "m/d/yyyy"
                        << "/"
                        << "M/d/yyyy";
    QTest::newRow("iso") << "yyyy/mm/dd"
                         << "-"
                         << "yyyy-MM-dd";
    QTest::newRow("dots") << "dd/mm/yyyy"
                          << "."
                          << "dd.MM.yyyy";
    QTest::newRow("month name") << "d/mmm/yy"
                                << "/"
                                << "d/MMM/yy";
    QTest::newRow("capitals") << "DD/MM/YYYY"
                              << "/"
                              << "dd/MM/yyyy";
    // Qt has no one-letter year, so a single y widens to two digits.
    QTest::newRow("one-letter year") << "d/m/y"
                                     << "/"
                                     << "d/M/yy";
    // An unquoted h would be read by Qt as the hour, so a separator that is a letter has to be put
    // in single quotes.
    QTest::newRow("letter separator") << "dd/mm/yy"
                                      << "h"
                                      << "dd'h'MM'h'yy";
    // Quoted text changes from double quotes to Qt's single ones, and its content passes through
    // untouched while the letters around it are translated.
    QTest::newRow("quoted text") << "yyyy\"年\"m/d"
                                 << "/"
                                 << "yyyy'年'M/d";
    // The separator is one character but two bytes in UTF-8; a conversion that took only its first
    // byte would fail here.
    QTest::newRow("two-byte separator") << "dd/mm/yy"
                                        << "·"
                                        << "dd·MM·yy";
}

void TestWidgets::pickerDisplayFormat()
{
    QFETCH(QString, shortDate);
    QFETCH(QString, separator);
    QFETCH(QString, qtFormat);
    QCOMPARE(
        TDateTimePicker::QtDateFormat(shortDate.toStdString(), separator.toStdString()), qtFormat);
}

void TestWidgets::pickerShowsTheSettingsShortDate()
{
    TDateTimePicker picker;
    const FormatSettings spanish { .ShortDateFormat = "dd/mm/yy", .DateSeparator = "/" };
    picker.ApplyFormatSettings(spanish);
    QCOMPARE(picker.text(), QStringLiteral("22/01/99"));
    // The text now shows only "99" for the year. The date must still be 1999, so a change of
    // format may not read the date back from the shortened text.
    QCOMPARE(picker.date(), QDate(1999, 1, 22));

    const FormatSettings german { .ShortDateFormat = "dd/mm/yyyy", .DateSeparator = "." };
    // A second call replaces the first format entirely, separator and year width included.
    picker.ApplyFormatSettings(german);
    QCOMPARE(picker.text(), QStringLiteral("22.01.1999"));
}

void TestWidgets::typingReplacesTheClickedPart_data()
{
    QTest::addColumn<int>("character");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("after");
    // Whole-number division drops the last two digits, so 2024 gives 2000. Taking it from today's
    // date keeps the expected years right in a later century.
    const int century = QDate::currentDate().year() / 100 * 100;
    // Spanish short dates: 22/01/99, the parts at characters 0, 3 and 6.
    QTest::newRow("day") << 1 << "05" << QDate(1999, 1, 5);
    QTest::newRow("month") << 4 << "09" << QDate(1999, 9, 22);
    QTest::newRow("two-digit year, this century") << 7 << "26" << QDate(century + 26, 1, 22);
    // The picker starts in 1999, yet typing 99 has to give the 99 of the current century: a typed
    // two-digit year does not keep the century of the date it replaces.
    QTest::newRow("two-digit year 99, this century") << 7 << "99" << QDate(century + 99, 1, 22);
}

void TestWidgets::typingReplacesTheClickedPart()
{
    QFETCH(int, character);
    QFETCH(QString, typed);
    QFETCH(QDate, after);
    PickerFixture f;
    const FormatSettings spanish { .ShortDateFormat = "dd/mm/yy", .DateSeparator = "/" };
    f.picker->ApplyFormatSettings(spanish);
    auto* field = f.picker->findChild<QLineEdit*>();
    QVERIFY(field);
    // Activation selects a part of its own; let it come first.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QCOMPARE(field->text(), QStringLiteral("22/01/99"));

    // A click inside the part, between two of its digits.
    const QFontMetrics metrics(field->font());
    // The width of the text left of the wanted character, plus the margin, gives the click its x.
    // For the month, character is 4, so the width is that of "22/0" and the click falls between
    // the 0 and the 1.
    const QPoint at(field->contentsMargins().left() + 2
            + metrics.horizontalAdvance(field->text().left(character)),
        field->height() / 2);
    QTest::mouseClick(field, Qt::LeftButton, {}, at);
    // Typing replaces the part only once it is selected, and the selection may follow the click by
    // an event or so; keys sent sooner could land in another state.
    QTRY_VERIFY(field->hasSelectedText());
    QTest::keyClicks(f.picker, typed);
    QCOMPARE(f.picker->date(), after);
    QCOMPARE(f.closeUps, 0);
}

void TestWidgets::closeUpFiresOnceAfterTheDateIsTaken_data()
{
    // The word picks the branch in the test that closes the calendar, and the date is what must
    // remain. From the 22nd two steps right reach the 24th: Enter keeps that, while Escape and a
    // click outside go back to the 22nd.
    QTest::addColumn<QString>("close");
    QTest::addColumn<QDate>("after");
    // Each case first moves about the calendar with the arrow keys, which
    // changes the date while it is open.
    QTest::newRow("Escape") << "escape" << QDate(1999, 1, 22);
    QTest::newRow("click outside") << "outside" << QDate(1999, 1, 22);
    QTest::newRow("Enter") << "enter" << QDate(1999, 1, 24);
    QTest::newRow("click on a day") << "day" << QDate(1999, 1, 15);
}

void TestWidgets::closeUpFiresOnceAfterTheDateIsTaken()
{
    QFETCH(QString, close);
    QFETCH(QDate, after);
    PickerFixture f;
    // Watches the signal as well as the OnCloseUp handler, since each must come exactly once for
    // one close.
    QSignalSpy closeUp(f.picker, &TDateTimePicker::closeUp);

    f.dropDown();
    QVERIFY(f.popup()->isVisible());
    QCOMPARE(f.closeUps, 0);
    QTest::keyClick(f.days(), Qt::Key_Right);
    QTest::keyClick(f.days(), Qt::Key_Right);
    // The date follows the arrow keys while the calendar is still open. That is why a cancelled
    // close has something to restore.
    QCOMPARE(f.picker->date(), QDate(1999, 1, 24));

    if (close == "escape") {
        QTest::keyClick(f.popup(), Qt::Key_Escape);
    } else if (close == "outside") {
        // Sent to the popup's window, not to a widget in it, at a point above and left of its
        // corner, so that it arrives as a press outside the popup.
        QTest::mouseClick(f.popup()->windowHandle(), Qt::LeftButton, {}, QPoint(-20, -20));
    } else if (close == "enter") {
        QTest::keyClick(f.days(), Qt::Key_Return);
    } else {
        const QModelIndex cell = f.dayCell(15);
        QVERIFY(cell.isValid());
        QTest::mouseClick(
            f.days()->viewport(), Qt::LeftButton, {}, f.days()->visualRect(cell).center());
    }

    QVERIFY(!f.popup()->isVisible());
    QCOMPARE(f.closeUps, 1);
    QCOMPARE(closeUp.count(), 1);
    QCOMPARE(f.sender, f.picker);
    // The handler must already see the final date. On Escape that means the 22nd is restored
    // before OnCloseUp is raised; raised the other way round, the handler would have read the
    // 24th.
    QCOMPARE(f.dateAtCloseUp, after);
    QCOMPARE(f.picker->date(), after);
    // Lets queued events run, so that a second close-up posted for later would be counted too.
    QCoreApplication::processEvents();
    QCOMPARE(f.closeUps, 1);

    // And every later close as well.
    f.dropDown();
    QTest::keyClick(f.popup(), Qt::Key_Escape);
    QCOMPARE(f.closeUps, 2);
    // Escape now returns to the date held when this second opening began, not to the picker's
    // first date.
    QCOMPARE(f.picker->date(), after);
}

void TestWidgets::keyboardEditsInTheFieldRaiseNoCloseUp()
{
    PickerFixture f;
    // Default settings give month, day and four-digit year, the order in which the parts are
    // edited below.
    f.picker->ApplyFormatSettings({});
    QCOMPARE(f.picker->displayFormat(), QStringLiteral("M/d/yyyy"));

    f.picker->setSelectedSection(QDateTimeEdit::MonthSection);
    // One step up in the month part: January becomes February, and the 22nd stays because February
    // has it.
    QTest::keyClick(f.picker, Qt::Key_Up);
    QCOMPARE(f.picker->date(), QDate(1999, 2, 22));
    f.picker->setSelectedSection(QDateTimeEdit::DaySection);
    // With the part selected, the digits replace it and the other parts keep their values.
    QTest::keyClicks(f.picker, "15");
    QCOMPARE(f.picker->date(), QDate(1999, 2, 15));
    f.picker->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(f.picker, "2004");
    QCOMPARE(f.picker->date(), QDate(2004, 2, 15));
    QCOMPARE(f.picker->Date(), EncodeDate(2004, 2, 15));
    // Letters are no part of a date.
    QTest::keyClicks(f.picker, "x");
    QCOMPARE(f.picker->date(), QDate(2004, 2, 15));

    QCoreApplication::processEvents();
    QCOMPARE(f.closeUps, 0);
    QVERIFY(!f.popup()->isVisible());
}

// Key and modifiers travel as plain numbers and are cast back to Qt's types when the key is sent.
void TestWidgets::dropDownKeysOpenTheCalendar_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
}

void TestWidgets::dropDownKeysOpenTheCalendar()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    PickerFixture f;
    QTest::keyClick(f.picker, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(f.popup()->isVisible());
    // Opening alone leaves the date as it was; the Left and Return that follow then take the 21st.
    QCOMPARE(f.picker->date(), QDate(1999, 1, 22));
    QTest::keyClick(f.days(), Qt::Key_Left);
    QTest::keyClick(f.days(), Qt::Key_Return);
    QCOMPARE(f.closeUps, 1);
    QCOMPARE(f.picker->date(), QDate(1999, 1, 21));
}

void TestWidgets::bitBtnSplitsItsPictureAndClearsTheBottomLeftColour()
{
    // Four columns by two rows: the halves differ everywhere, and the
    // bottom-left colour (blue here) appears in both halves.
    QImage picture(4, 2, QImage::Format_RGB32);
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Split in two, image 0 is red, blue over blue, red, and image 1 is green, white over white,
    // blue. The clear colour comes from the whole picture's bottom-left, blue. Image 1 has white
    // in its own bottom-left, and that must stay opaque; taking the colour from each half would
    // clear the white instead.
    const QRgb cells[2][4] = {
        { red, blue, green, white },
        { blue, red, white, blue },
    };
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            picture.setPixel(x, y, cells[y][x]);
        }
    }

    TBitBtn button;
    button.SetGlyph(picture, 2);
    const QImage normal = button.GlyphImage(0);
    const QImage disabled = button.GlyphImage(1);
    QCOMPARE(normal.size(), QSize(2, 2));
    QCOMPARE(disabled.size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Columns 0 and 1 belong to the normal image, 2 and 3 to the disabled one, where they
            // are again columns 0 and 1.
            const QRgb got = (x < 2 ? normal : disabled).pixel(x % 2, y);
            if (cells[y][x] == blue) {
                QCOMPARE(qAlpha(got), 0);
            } else {
                QCOMPARE(qAlpha(got), 255);
                // qRgb() sets alpha to 255, so this equality covers the opacity along with the
                // colour.
                QCOMPARE(got, cells[y][x]);
            }
        }
    }

    // With one image, the disabled state shows the same one.
    button.SetGlyph(picture, 1);
    // The whole picture is now the one image, 4 wide instead of 2, and asking for image 1 falls
    // back to image 0.
    QCOMPARE(button.GlyphImage(0).size(), QSize(4, 2));
    QCOMPARE(button.GlyphImage(1), button.GlyphImage(0));
}

void TestWidgets::bitBtnPrintPictureIsClearWhereOlive()
{
    // Brought to a format without transparency, so that each pixel can be compared with kOlive and
    // the button alone decides what is clear.
    const QImage picture = PrintButtonGlyph().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), QSize(32, 16));
    QCOMPARE(picture.pixel(0, 15), kOlive);

    TBitBtn button;
    button.SetGlyph(picture, 2);
    int clear = 0;
    for (int index = 0; index < 2; ++index) {
        const QImage glyph = button.GlyphImage(index);
        QCOMPARE(glyph.size(), QSize(16, 16));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // The second image starts at column 16: its column 3 is column 19 of the picture.
                const QRgb drawn = picture.pixel(x + 16 * index, y);
                const QRgb shown = glyph.pixel(x, y);
                if (drawn == kOlive) {
                    QCOMPARE(qAlpha(shown), 0);
                    ++clear;
                } else {
                    QCOMPARE(shown, drawn);
                }
            }
        }
    }
    // The printer covers only part of each image.
    QVERIFY(clear > 2 * 40);
    QVERIFY(clear < 2 * 200);
}

void TestWidgets::bitBtnLaysOutPictureAndCaption()
{
    TBitBtn button;
    // The rectangles are worked out from the button's size, so the size has to be set before they
    // are read.
    button.resize(89, 25);
    button.setText(QStringLiteral("Imprimir"));
    button.SetGlyph(PrintButtonGlyph(), 2);
    button.SetMargin(5);
    button.SetSpacing(-1);
    // The margin of 5 fixes the left edge. Down the 25 pixels of height, a 16-pixel picture leaves
    // 9 over: 5 above and 4 below.
    QCOMPARE(button.GlyphRect(), QRect(5, 5, 16, 16));
    // Centred in the space right of the picture, to the button's right edge.
    QCOMPARE(button.CaptionRect(), QRect(21, 0, 68, 25));

    // A fixed spacing puts the caption that far after the picture.
    button.SetSpacing(4);
    // 5 for the margin, 16 for the picture and 4 for the spacing.
    QCOMPARE(button.CaptionRect().left(), 25);
    QCOMPARE(button.GlyphRect().left(), 5);
}

void TestWidgets::bitBtnPaintsTheImageForItsState()
{
    TBitBtn button;
    button.resize(89, 25);
    button.setText(QStringLiteral("Imprimir"));
    button.SetGlyph(PrintButtonGlyph(), 2);
    button.SetMargin(5);
    button.SetSpacing(-1);
    // Sample points are taken from the picture's own place, so they follow it if the layout
    // changes.
    const QPoint origin = button.GlyphRect().topLeft();
    // (4, 0) is the sheet's black top-left corner in the normal image and
    // grey in the disabled one; (0, 0) is olive, so the button shows through.
    const QPoint sheet = origin + QPoint(4, 0);
    const QPoint clear = origin;

    QImage shot = button.grab().toImage();
    QCOMPARE(shot.pixel(sheet), qRgb(0, 0, 0));
    QVERIFY(shot.pixel(clear) != kOlive);

    // Disabling is what switches the painting to the second image; nothing else about the button
    // changes between the two shots.
    button.setEnabled(false);
    shot = button.grab().toImage();
    QCOMPARE(shot.pixel(sheet), qRgb(0x80, 0x80, 0x80));
    QVERIFY(shot.pixel(clear) != kOlive);
}

void TestWidgets::bitBtnRaisesOnClickForMouseAndKeys()
{
    QWidget window;
    auto* button = new TBitBtn(&window);
    button->setGeometry(10, 10, 89, 25);
    QList<QObject*> senders;
    button->OnClick = [&](QObject* sender) { senders << sender; };
    window.show();
    button->setFocus();

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    // Mouse, Space, Return and the keypad's Enter each raise one click, and the sender is the
    // button itself.
    QCOMPARE(senders, (QList<QObject*> { button, button, button, button }));
    // A key that is no press.
    QTest::keyClick(button, Qt::Key_A);
    QCOMPARE(senders.size(), 4);
}

void TestWidgets::checkBoxRaisesOnClickForUserChangesOnly()
{
    QWidget window;
    auto* box = new TCheckBox(QStringLiteral("Ver Fechas entre el"), &window);
    box->setGeometry(8, 20, 137, 17);
    QList<bool> seen;
    // The state is read inside the handler, so it must have changed before OnClick is raised. A
    // failed comparison here leaves only the handler, and the missing entry in seen then shows up
    // below.
    box->OnClick = [&](QObject* sender) {
        QCOMPARE(sender, box);
        seen << box->Checked();
    };
    window.show();
    box->setFocus();
    QVERIFY(!box->Checked());

    // Near the left edge and halfway down the 17 pixels of height, where the box itself is drawn.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    QTest::keyClick(box, Qt::Key_Space);
    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(seen, (QList<bool> { true, false, true }));

    // The box is checked at this point, so both calls really change it; changes made by code must
    // still raise nothing.
    box->setChecked(false);
    box->setChecked(true);
    QCOMPARE(seen.size(), 3);
}

void TestWidgets::labelFitsItsText()
{
    QWidget window;
    auto* label = new TLabel(QStringLiteral("y el"), &window);
    label->move(232, 20);
    const QFontMetrics small(label->font());
    // An exact fit: the advance of the text by the height of the font, with no padding.
    QCOMPARE(label->size(), QSize(small.horizontalAdvance(QStringLiteral("y el")), small.height()));

    QFont large = label->font();
    large.setPixelSize(30);
    label->setFont(large);
    const QFontMetrics big(large);
    // A new font refits the label at once, growing from the same top-left corner.
    QCOMPARE(label->size(), QSize(big.horizontalAdvance(QStringLiteral("y el")), big.height()));
    QCOMPARE(label->pos(), QPoint(232, 20));

    label->SetCaption(QStringLiteral("y también el"));
    QCOMPARE(label->width(), big.horizontalAdvance(QStringLiteral("y también el")));

    // From here the size belongs to the caller, and a shorter caption may not shrink it.
    label->SetAutoSize(false);
    label->resize(50, 40);
    label->SetCaption(QStringLiteral("y el"));
    QCOMPARE(label->size(), QSize(50, 40));
}

void TestWidgets::bevelPaintsALoweredBox()
{
    QWidget window;
    window.resize(400, 60);
    // Made before the bevel, so that in order of creation the bevel would be child 1. Finding it
    // at index 0 proves that it puts itself behind controls already there.
    auto* field = new QWidget(&window);
    field->setGeometry(10, 10, 20, 20);
    auto* bevel = new TBevel(&window);
    bevel->setGeometry(0, 8, 345, 41);
    // Window-less: behind the controls it frames, and no target for clicks.
    QCOMPARE(window.children().indexOf(bevel), 0);
    QVERIFY(bevel->testAttribute(Qt::WA_TransparentForMouseEvents));

    const QImage shot = bevel->grab().toImage();
    const QRgb dark = bevel->palette().color(QPalette::Dark).rgb();
    const QRgb light = bevel->palette().color(QPalette::Light).rgb();
    // Dark along the top and left, light along the bottom and right, makes the box look sunk. With
    // a size of 345 by 41, the last pixel is (344, 40).
    QCOMPARE(shot.pixel(0, 0), dark);
    QCOMPARE(shot.pixel(100, 0), dark);
    QCOMPARE(shot.pixel(0, 20), dark);
    QCOMPARE(shot.pixel(344, 40), light);
    QCOMPARE(shot.pixel(100, 40), light);
    QCOMPARE(shot.pixel(344, 20), light);
    // Inside the frame neither edge colour may appear: the bevel draws a line round the area and
    // does not fill it.
    QVERIFY(shot.pixel(100, 20) != dark);
    QVERIFY(shot.pixel(100, 20) != light);
}

void TestWidgets::iconIsA32PixelPictureWithClearBackground()
{
    const QImage icon = QImage(QString::fromLatin1(kWindowIconPath));
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.hasAlphaChannel());
    // The top-right corner is background and must be clear, while the centre belongs to the
    // drawing and must be opaque.
    QCOMPARE(qAlpha(icon.pixel(31, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(16, 16)), 255);
    // The window's icon and the button's picture are the shipped drawings.
    QCOMPARE(WindowIcon().pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32),
        icon.convertToFormat(QImage::Format_ARGB32));
    // Both sides are brought to one format, so a difference in how the pixels are stored does not
    // count as a difference in the picture.
    QCOMPARE(PrintButtonGlyph().convertToFormat(QImage::Format_ARGB32),
        QImage(QString::fromLatin1(kPrintGlyphPath)).convertToFormat(QImage::Format_ARGB32));
}

void TestWidgets::installedIconMatchesTheDrawing()
{
    // The picture is read from the build directory, so it must have been made there before this
    // test runs.
    const QImage png(QStringLiteral(VANDREL_BINARY_DIR "/resources/icons/32x32/vandrel.png"));
    const QImage xpm(QString::fromLatin1(kWindowIconPath));
    // A file that is missing or unreadable gives a null image; checking first makes that the
    // failure reported, not a mismatch of pixels.
    QVERIFY(!png.isNull());
    QCOMPARE(
        png.convertToFormat(QImage::Format_ARGB32), xpm.convertToFormat(QImage::Format_ARGB32));

    // 16 and 24 px are drawn at their size, for the theme and the window
    // alike: a white highlight pixel on the stack's top coin beside its black
    // outline, no grey of a scaled edge.
    struct Drawn {
        int size = 0;
        QPoint highlight;
        QPoint outline;
    };
    // Each entry gives the size, then the white pixel, then the black one.
    for (const Drawn& d : { Drawn { 16, { 3, 2 }, { 1, 2 } }, Drawn { 24, { 4, 2 }, { 2, 2 } } }) {
        // Both %1 marks take the same number, so 16 gives the folder 16x16.
        const QImage icon = QImage(
            QStringLiteral(VANDREL_BINARY_DIR "/resources/icons/%1x%1/vandrel.png").arg(d.size))
                                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), QSize(d.size, d.size));
        QCOMPARE(icon.pixel(d.highlight), qRgba(255, 255, 255, 255));
        QCOMPARE(icon.pixel(d.outline), qRgba(0, 0, 0, 255));
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        // The window's icon has to carry this very drawing for the size, not one scaled from 32
        // pixels.
        QCOMPARE(
            WindowIcon().pixmap(d.size).toImage().convertToFormat(QImage::Format_ARGB32), icon);
    }

    // The larger sizes come from the scalable drawing: each at its size, the
    // coins opaque on a clear ground.
    for (const int size : { 48, 64, 128, 256 }) {
        const QImage icon(
            QStringLiteral(VANDREL_BINARY_DIR "/resources/icons/%1x%1/vandrel.png").arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size - 1, 0)), 0);
        // The point is given on a 256-pixel drawing and scaled: at 48 pixels, 48 * 72 / 256 is 13,
        // on row 24. Multiplying first matters, because 72 / 256 in whole numbers is 0.
        QCOMPARE(qAlpha(icon.pixel(size * 72 / 256, size / 2)), 255);
        QCOMPARE(qAlpha(icon.pixel(size * 176 / 256, size * 180 / 256)), 255);
    }
}

void TestWidgets::versionRecord()
{
    // The two versions differ in their last number and are held apart. A new file version has to
    // be entered here and in the release line below.
    QCOMPARE(QStringLiteral(VANDREL_FILE_VERSION), QStringLiteral("1.0.0.12"));
    QCOMPARE(QStringLiteral(VANDREL_PRODUCT_VERSION), QStringLiteral("1.0.0.0"));
    QFile metainfo(
        QStringLiteral(VANDREL_BINARY_DIR "/resources/org.vandrel.Vandrel.metainfo.xml"));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    const QByteArray text = metainfo.readAll();
    QVERIFY(text.contains("<name>Vandrel</name>"));
    // The tag is left open after the version, so further attributes may follow it. These are plain
    // text matches: other spacing or another order of attributes in the file would fail them.
    QVERIFY(text.contains("<release version=\"1.0.0.12\""));
    QVERIFY(text.contains("<lang percentage=\"100\">es_ES</lang>"));
    QVERIFY(text.contains("<value key=\"ProductVersion\">1.0.0.0</value>"));
}

// Supplies main() and the application object, without which no widget can be built.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
