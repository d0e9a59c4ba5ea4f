/*
 * Shows any number of tasks with only as many cards as fill the viewport. setRows stores the rows,
 * and layoutCards works out from the scroll position which rows are visible, binds them to cards
 * from a pool and places them; resizing and scrolling run it again. The row and generation kept
 * beside each card tell whether it needs a new setState. An event filter on the cards turns
 * navigation keys into focusRow, which scrolls before it looks for the card.
 */
#include "views/widgets/task_card_list.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace orvale {

namespace {

constexpr int kMargin = 24;
// Distance from the top of one card to the top of the next.
constexpr int kStride = TaskCard::fixedHeight + TaskCardList::spacing;

} // namespace

TaskCardList::TaskCardList(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("taskCards"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kStride / 3);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void TaskCardList::setRows(QList<TaskCardState> rows, const DateTime& now) {
    m_rows = std::move(rows);
    m_now = now;
    // The new generation makes every visible card rebind, even where its row number stays the
    // same.
    ++m_generation;
    layoutCards();
}

TaskCard* TaskCardList::newCard() {
    auto* card = new TaskCard(viewport());
    card->installEventFilter(this);
    // The state is read when the signal fires, so a reused card reports the task it shows now.
    connect(card, &TaskCard::actionRequested, this,
            [this, card](TaskCard::Action action) { emit actionRequested(action, card->state()); });
    connect(card, &TaskCard::enabledToggled, this,
            [this, card](bool enabled) { emit enabledToggled(card->state().task, enabled); });
    return card;
}

// Binds the cards on screen to their rows: the first visible row to the first card, and so on, so the Tab
// order follows the reading order.
void TaskCardList::layoutCards() {
    // The last card has no gap below it, hence one spacing less; the margins are above and below.
    const int content = m_rows.isEmpty() ? 0 : int(m_rows.size()) * kStride - spacing + 2 * kMargin;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, content - viewport()->height()));
    // Read after setRange, which lowers the value when the content has become shorter.
    const int top = bar->value();
    const int first = std::max(0, (top - kMargin) / kStride);
    // One extra card covers the row cut off at the top and one the row cut off at the bottom.
    const int shown = viewport()->height() / kStride + 2;
    while (m_cards.size() < shown) {
        m_cards.append(newCard());
        m_boundRows.append(-1);
        m_boundGenerations.append(0);
    }
    const int width = viewport()->width() - 2 * kMargin;
    for (int i = 0; i < m_cards.size(); ++i) {
        TaskCard* card = m_cards[i];
        const int row = first + i;
        if (i >= shown || row >= m_rows.size()) {
            card->hide();
            // Spare cards stay in the pool, and -1 keeps cardFor from finding them under their old
            // row.
            m_boundRows[i] = -1;
            continue;
        }
        // Scrolling within the same rows only moves the cards; their contents are left alone.
        if (m_boundRows[i] != row || m_boundGenerations[i] != m_generation) {
            card->setState(m_rows[row], m_now);
            m_boundRows[i] = row;
            m_boundGenerations[i] = m_generation;
        }
        card->setGeometry(kMargin, kMargin + row * kStride - top, width, TaskCard::fixedHeight);
        card->show();
    }
}

TaskCard* TaskCardList::cardFor(int row) const {
    const qsizetype index = m_boundRows.indexOf(row);
    return index < 0 ? nullptr : m_cards[index];
}

int TaskCardList::rowOf(const TaskCard* card) const {
    const qsizetype index = m_cards.indexOf(const_cast<TaskCard*>(card));
    return index < 0 ? -1 : m_boundRows[index];
}

void TaskCardList::scrollToRow(int row) {
    if (row < 0 || row >= m_rows.size())
        return;
    const int top = kMargin + row * kStride;
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top - kMargin);
    else if (top + TaskCard::fixedHeight > bar->value() + viewport()->height())
        bar->setValue(top + TaskCard::fixedHeight + kMargin - viewport()->height());
    // Setting an unchanged value triggers no scrolling, so the cards are laid out here in any
    // case.
    layoutCards();
}

void TaskCardList::focusRow(int row) {
    // Needs at least one row, since std::clamp requires a lower bound not above the upper. Steps
    // past either end stop at the first or last row.
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    // Must come before cardFor, because a row off screen has no card.
    scrollToRow(row);
    if (TaskCard* card = cardFor(row))
        card->setFocus(Qt::TabFocusReason);
}

void TaskCardList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutCards();
}

void TaskCardList::scrollContentsBy(int, int) {
    // The deltas are not needed: each position is computed from the scroll bar's value.
    layoutCards();
}

// The card's own keys: Up, Down, Page Up, Page Down, Home and End move the focus from card to card.
bool TaskCardList::eventFilter(QObject* watched, QEvent* event) {
    auto* card = qobject_cast<TaskCard*>(watched);
    if (!card || event->type() != QEvent::KeyPress)
        return QAbstractScrollArea::eventFilter(watched, event);
    const int row = rowOf(card);
    // At least 1, so that paging still moves in a viewport lower than one card.
    const int page = std::max(1, viewport()->height() / kStride);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
        focusRow(row - 1);
        return true;
    case Qt::Key_Down:
        focusRow(row + 1);
        return true;
    case Qt::Key_PageUp:
        focusRow(row - page);
        return true;
    case Qt::Key_PageDown:
        focusRow(row + page);
        return true;
    case Qt::Key_Home:
        focusRow(0);
        return true;
    case Qt::Key_End:
        focusRow(int(m_rows.size()) - 1);
        return true;
    default:
        // Other keys, such as Enter, go on to the card.
        return QAbstractScrollArea::eventFilter(watched, event);
    }
}

void TaskCardList::keyPressEvent(QKeyEvent* event) {
    if (!m_rows.isEmpty() && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Home)) {
        focusRow(0);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace orvale
