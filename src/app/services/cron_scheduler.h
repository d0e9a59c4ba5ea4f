#pragma once

#include "services/cron_schedule.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QExplicitlySharedDataPointer>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvale {

class RealTimeTimer;

// Holds the cron entries and the one tick they share: second 0 of every minute, or every second while an
// entry tests seconds other than 0; no tick at all while there is no entry. Scheduling and cancelling may
// bring the tick forward but never put it off, so a boundary that has passed always gets its tick.
class CronScheduler : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;
    using EntryId = quint64;

    explicit CronScheduler(std::shared_ptr<const Clock> clock, QObject* parent = nullptr);
    ~CronScheduler() override;

    EntryId schedule(CronSchedule schedule, Action action);
    // The entry never fires again; an action it has running is left to finish.
    void cancel(EntryId entry);

private:
    struct Entry;
    // Counted inside the entry: ten thousand entries each with a control block of its own would cost more.
    using EntryPointer = QExplicitlySharedDataPointer<Entry>;

    void tick();
    void onClockChanged();
    void visitAll(const DateTime& time);
    void visit(const EntryPointer& entry, const DateTime& now);
    void armTick();
    qint64 tickPeriod() const;
    bool needsSecondTick() const;
    static QCoro::Task<> runAction(EntryPointer entry);

    std::shared_ptr<const Clock> m_clock;
    std::vector<EntryPointer> m_entries; // in scheduling order
    RealTimeTimer* m_tick;
    std::optional<qint64> m_armedFor; // the boundary (an instant) the running tick is for
    EntryId m_lastId = 0;
    qsizetype m_secondTickEntries = 0; // entries whose expression has a seconds field
};

} // namespace orvale
