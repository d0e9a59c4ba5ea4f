#pragma once

#include "models/task.h"
#include "services/log_list.h"
#include "utils/date_time.h"
#include "views/widgets/card.h"

#include <QList>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;

namespace orvale {

class Chip;
class ElidedLabel;
class MaterialButton;
class MaterialSwitch;

// What one card shows, as the list reads it from the state holder.
struct TaskCardState {
    Task task;
    bool isRunning = false;
    std::optional<LogList::Summary> lastLog; // the task's newest run
    bool canEdit = true;                     // no successful run yet
    bool hasHistory = false;
    std::optional<DateTime> missedFireTime; // catch-up off: the fire time last missed unwatched
};

// One task of the task list: name, schedule, notification, enable switch, command, last status, tags and the
// actions. It holds nothing of its own: the list binds it to a task and may bind it to another one later.
class TaskCard : public Card {
    Q_OBJECT

public:
    enum class Action { runNow, stop, clone, history, edit, remove, showLogs, open };

    // Every card has the same height, so a long list can place its cards without measuring them.
    static constexpr int fixedHeight = 150;

    explicit TaskCard(QWidget* parent = nullptr);

    void setState(const TaskCardState& state, const DateTime& now);
    const TaskCardState& state() const { return m_state; }

    // "毎日 09:00" for a cron task, "一度だけ: 2025-01-05 09:30" for a once task.
    static QString scheduleText(const Task& task);
    // When the schedule fires next, as the editor previews it.
    static QString scheduleToolTip(const Task& task, const DateTime& now);
    // "成功", "失敗", "タイムアウト", "未実行"; empty for a run in progress or a skipped one.
    static QString statusText(const std::optional<LogList::Summary>& lastLog);
    // The status colour; invalid when there is none (no run yet, or nothing shown).
    static QColor statusColor(const std::optional<LogList::Summary>& lastLog);
    // What the status tells beyond its word: that the last run was a catch-up, and of which fire time.
    static QString statusToolTip(const std::optional<LogList::Summary>& lastLog);
    // "未実行の予定: 12/17 (水) 09:00": a fire time missed while the engine was not watching.
    static QString missedText(const DateTime& missedFireTime);

signals:
    void actionRequested(orvale::TaskCard::Action action);
    void enabledToggled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFooter();
    MaterialButton* addIconButton(QHBoxLayout* row, const QString& iconName, const QString& toolTip,
                                  Action action);
    void showTags(const QStringList& tags);
    void showMarks(const TaskCardState& state);
    void applyColors();

    TaskCardState m_state;
    QWidget* m_runningBar;
    ElidedLabel* m_name;
    Chip* m_schedule;
    Chip* m_notify;
    Chip* m_missedMark;
    Chip* m_catchUpMark;
    Chip* m_acPowerMark;
    Chip* m_networkMark;
    MaterialSwitch* m_enabled;
    ElidedLabel* m_command;
    QAbstractButton* m_status;
    QScrollArea* m_tagStrip;
    QWidget* m_tags;
    QStringList m_shownTags;
    MaterialButton* m_stop;
    MaterialButton* m_runNow;
    MaterialButton* m_clone;
    MaterialButton* m_history;
    MaterialButton* m_edit;
    MaterialButton* m_delete;
};

} // namespace orvale
