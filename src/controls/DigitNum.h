#pragma once

#include <cstdint>
#include <memory>

#include <QSize>

#include "platform/widgets/TBrush.h"
#include "platform/widgets/TColor.h"
#include "platform/widgets/TFormBorderStyle.h"
#include "platform/widgets/TGraphicControl.h"

/// A row of seven-segment LED digits showing an integer, right-aligned.
/// Every segment of every cell is drawn, lit or unlit, each in its own fill
/// and outline colour; the control's brush fills the whole control first.
///
/// The design-time properties, in the order the designer lists them, are
/// `BorderStyle`, `BrushColor` and `BrushStyle` (the brush's colour and
/// style), `LED_ON`, `LED_OFF`, `LED_BRDon`, `LED_BRDoff`, `CerosIzq`,
/// `Value` and `MaxLength`; colours are `TColor` values held in int. Form
/// files keep `BrushColor` before `BrushStyle`, so a stored style of
/// `bsClear` wins over a stored colour, as it does when set in that order.
class TDigitNum : public vandrel::TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(vandrel::borders::TFormBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int BrushColor READ BrushColor WRITE SetBrushColor)
    Q_PROPERTY(vandrel::brushes::TBrushStyle BrushStyle READ BrushStyle WRITE SetBrushStyle)
    Q_PROPERTY(int LED_ON READ LED_ON WRITE SetLedOn)
    Q_PROPERTY(int LED_OFF READ LED_OFF WRITE SetLedOff)
    Q_PROPERTY(int LED_BRDon READ LED_BRDon WRITE SetLedBrdOn)
    Q_PROPERTY(int LED_BRDoff READ LED_BRDoff WRITE SetLedBrdOff)
    Q_PROPERTY(bool CerosIzq READ CerosIzq WRITE SetCerosIzq)
    Q_PROPERTY(int Value READ Value WRITE SetCadena)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetNumDigit)

public:
    /// A control of 96 by 33 pixels with four cells showing 0, red on
    /// button face, and a clear brush.
    explicit TDigitNum(QWidget* owner = nullptr);
    /// Destroys the brush, then the control.
    ~TDigitNum() override;

    /// The number shown; its lowest `MaxLength` digits fit the cells. A
    /// negative number shows a minus sign left of its digits when a cell is
    /// free for it (see `DibujaLD`).
    int Value() const { return m_value; }
    void SetCadena(int value);

    /// The number of digit cells, at least 1; 0 and below are ignored.
    int MaxLength() const { return m_maxLength; }
    void SetNumDigit(int maxLength);

    /// Zeros instead of blank cells left of the number.
    bool CerosIzq() const { return m_cerosIzq; }
    void SetCerosIzq(bool cerosIzq);

    /// Fill and outline colours of lit and unlit segments.
    vandrel::TColor LED_ON() const { return m_ledOn; }
    void SetLedOn(vandrel::TColor color);
    vandrel::TColor LED_OFF() const { return m_ledOff; }
    void SetLedOff(vandrel::TColor color);
    vandrel::TColor LED_BRDon() const { return m_ledBrdOn; }
    void SetLedBrdOn(vandrel::TColor color);
    vandrel::TColor LED_BRDoff() const { return m_ledBrdOff; }
    void SetLedBrdOff(vandrel::TColor color);

    /// Stored and offered for forms; the drawing does not depend on it.
    vandrel::TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(vandrel::TFormBorderStyle borderStyle);

    /// The control's own brush; changing it repaints the control.
    vandrel::TBrush& Brush() { return *m_brush; }
    const vandrel::TBrush& Brush() const { return *m_brush; }
    /// Copies colour, style and pattern of brush; the caller keeps it.
    void SetBrush(const vandrel::TBrush& brush);

    /// The brush's colour and style as properties of their own, so that
    /// form files keep them.
    vandrel::TColor BrushColor() const { return m_brush->Color(); }
    void SetBrushColor(vandrel::TColor color) { m_brush->SetColor(color); }
    vandrel::TBrushStyle BrushStyle() const { return m_brush->Style(); }
    void SetBrushStyle(vandrel::TBrushStyle style) { m_brush->SetStyle(style); }

    /// Repaints; the brush calls it on every change.
    void CambioAtributo(vandrel::TBrush* sender);

    QSize sizeHint() const override;

protected:
    /// Fills the control with the brush, then draws the cells.
    void Paint() override;
    /// Draws every cell, the rightmost first: the lowest `MaxLength`
    /// digits, right-aligned, blank or zero cells to their left. Digits
    /// beyond the tenth are 0, as no 32-bit value has them. A negative value
    /// draws its magnitude and, in the next free cell to its left (the
    /// leftmost cell with `CerosIzq`), a minus sign: the middle segment
    /// alone lit. With no free cell the sign is left out, as are the digits
    /// that do not fit.
    void DibujaLD();
    /// Draws the seven segments of one cell for a digit code: 0 to 9 show
    /// that digit, 10 leaves every segment unlit, and any other code lights
    /// all but the lower left one.
    void DibujaDigito(std::int16_t code, std::int16_t w, std::int16_t x0);

private:
    void DibujaSegmentos(std::uint8_t lit, std::int16_t w, std::int16_t x0);

    // The constructor gives every field its value, in its own order.
    vandrel::TFormBorderStyle m_borderStyle {};
    std::unique_ptr<vandrel::TBrush> m_brush;
    vandrel::TColor m_ledOn {};
    vandrel::TColor m_ledOff {};
    vandrel::TColor m_ledBrdOn {};
    vandrel::TColor m_ledBrdOff {};
    int m_value {};
    int m_maxLength { 1 };
    bool m_cerosIzq {};
};

namespace Digitnum {

/// Puts `TDigitNum` on the form designer's "Vandrel" palette page. The
/// designer plugin calls it once when it loads; calling it again changes
/// nothing.
void Register();

} // namespace Digitnum
