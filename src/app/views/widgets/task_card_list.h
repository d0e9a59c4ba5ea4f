#pragma once

#include "views/widgets/task_card.h"

#include <QAbstractScrollArea>
#include <QList>

namespace orvale {

// A long list of task cards that stays light: only the cards on screen exist, and scrolling binds them to
// other tasks. Up and Down move between cards, scrolling as needed; Tab moves through a card's controls.
class TaskCardList : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int spacing = 12;

    explicit TaskCardList(QWidget* parent = nullptr);

    // The rows to show, in order; the scroll position is kept where it still fits.
    void setRows(QList<TaskCardState> rows, const DateTime& now);
    const QList<TaskCardState>& rows() const { return m_rows; }
    // The card showing a row, or null when the row is off screen.
    TaskCard* cardFor(int row) const;
    void scrollToRow(int row);

signals:
    void actionRequested(orvale::TaskCard::Action action, const orvale::TaskCardState& state);
    void enabledToggled(const orvale::Task& task, bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TaskCard* newCard();
    void layoutCards();
    int rowOf(const TaskCard* card) const;
    void focusRow(int row);

    QList<TaskCardState> m_rows;
    DateTime m_now;
    QList<TaskCard*> m_cards; // the pool, in screen order
    QList<int> m_boundRows;   // the row each pool card shows, -1 for none
    quint64 m_generation = 0; // bumped by setRows, so bound cards take the new state
    QList<quint64> m_boundGenerations;
};

} // namespace orvale
