#include "platform/widgets/TFindBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace vandrel {

TFindBar::TFindBar(const FindBarTexts& texts, QWidget* parent)
    : QFrame(parent)
    , m_field(new QLineEdit(this))
    , m_next(new QPushButton(texts.next, this))
    , m_previous(new QPushButton(texts.previous, this))
    , m_close(new QToolButton(this))
    , m_message(new QLabel)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* caption = new QLabel(texts.caption, this);
    caption->setBuddy(m_field);
    m_field->setAccessibleName(texts.caption);
    m_field->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
    m_field->installEventFilter(this);
    // A click on a button leaves the keyboard in the field, so the next
    // Enter searches again; Tab reaches them, and goes round the bar.
    m_next->setFocusPolicy(Qt::TabFocus);
    m_previous->setFocusPolicy(Qt::TabFocus);
    m_close->setFocusPolicy(Qt::TabFocus);
    setAccessibleName(texts.caption);
    // Read out each time it is shown (see ShowMessage). Marked before it
    // joins the bar: from then on a screen reader's view of it is made once
    // and kept.
    m_message->setProperty(kAnnouncementProperty, true);
    m_message->setParent(this);
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setAccessibleName(texts.close);
    m_close->setAutoRaise(true);
    m_message->setTextFormat(Qt::PlainText);
    // Hidden while there is nothing to say, keeping its place.
    QSizePolicy policy = m_message->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_message->setSizePolicy(policy);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(4);
    layout->addWidget(caption);
    layout->addWidget(m_field);
    layout->addWidget(m_next);
    layout->addWidget(m_previous);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_close);

    connect(m_next, &QPushButton::clicked, this, [this] { find(true); });
    connect(m_previous, &QPushButton::clicked, this, [this] { find(false); });
    connect(m_close, &QToolButton::clicked, this, &TFindBar::Close);
    connect(m_field, &QLineEdit::textEdited, this, [this] { ShowMessage({}); });
    hide();
}

void TFindBar::Open()
{
    ShowMessage({});
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void TFindBar::Close()
{
    if (isHidden()) {
        return;
    }
    // The keyboard goes where OnClose sends it while the bar still shows:
    // hidden with the keyboard, the bar hands it to its own next button on
    // the way, and a screen reader hears of it.
    if (OnClose) {
        OnClose();
    }
    hide();
}

QString TFindBar::Text() const
{
    return m_field->text();
}

void TFindBar::ShowMessage(const QString& message)
{
    // A screen reader speaks an alert as it is shown, not as its text
    // changes: the line is shown anew with each message.
    m_message->hide();
    m_message->setText(message);
    m_message->setAccessibleName(message);
    if (!message.isEmpty()) {
        m_message->show();
    }
}

void TFindBar::keyPressEvent(QKeyEvent* event)
{
    // Escape on a button, which leaves it to the bar.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool TFindBar::focusNextPrevChild(bool next)
{
    const QList<QWidget*> order { m_field, m_next, m_previous, m_close };
    const qsizetype at = order.indexOf(QApplication::focusWidget());
    if (at < 0) {
        return QFrame::focusNextPrevChild(next);
    }
    const qsizetype to = (at + (next ? 1 : order.size() - 1)) % order.size();
    order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QString TFindBar::Message() const
{
    return m_message->text();
}

void TFindBar::find(bool forward)
{
    if (OnFind) {
        OnFind(m_field->text(), forward);
    }
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(!(key->modifiers() & Qt::ShiftModifier));
            // Returning true ends the event here, so neither the field nor a parent window acts on
            // the same Enter.
            return true;
        }
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            Close();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace vandrel
