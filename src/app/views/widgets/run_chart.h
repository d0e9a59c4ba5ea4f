#pragma once

#include "models/enums.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace orvale {

// A small bar chart of a task's latest runs, oldest at the left: a bar's height is the run's duration against
// the longest shown, its colour the run's status (green success, red failure or timeout, the primary colour
// while running, grey when skipped). A run without a duration gets the shortest bar.
class RunChart : public QWidget {
    Q_OBJECT

public:
    struct Run {
        std::optional<qint64> durationMilliseconds;
        ExecutionStatus status = ExecutionStatus::success;
    };
    static constexpr int kMaxRuns = 30;

    explicit RunChart(QWidget* parent = nullptr);

    // Newest first, as the logs are; only the newest kMaxRuns are kept.
    void setRuns(QList<Run> newestFirst);
    const QList<Run>& runs() const { return m_runs; } // oldest first, as drawn

    // Where the bar of a run (oldest first) is drawn, and its colour.
    QRectF barRect(int index) const;
    static QColor barColor(ExecutionStatus status);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<Run> m_runs;
};

} // namespace orvale
