#include "services/run_summary.h"

#include "models/enums.h"
#include "utils/error.h"

namespace orvale {

namespace {

// 2: the stamps carry the change time.
constexpr int kVersion = 2;

Json stampJson(const std::optional<durable::Stamp>& stamp) {
    if (!stamp)
        return nullptr;
    return Json{{"inode", stamp->inode},
                {"size", stamp->size},
                {"modified", stamp->modifiedNanoseconds},
                {"changed", stamp->changedNanoseconds}};
}

std::optional<durable::Stamp> stampFrom(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    return durable::Stamp{quint64(json::readInt(value, "inode")), json::readInt(value, "size"),
                          json::readInt(value, "modified"), json::readInt(value, "changed")};
}

Json newestJson(const LogList::Summary& run) {
    Json object{{"id", json::value(run.id)},
                {"startedAt", json::value(run.startedAt)},
                {"finishedAt", json::value(run.finishedAt)},
                {"exitCode", json::value(run.exitCode)},
                {"status", json::value(run.status)}};
    if (run.missedFireTime)
        object["missedFireTime"] = json::value(*run.missedFireTime);
    return object;
}

LogList::Summary newestFrom(const Json& object, const QString& taskId) {
    LogList::Summary run;
    run.id = json::readString(object, "id");
    run.taskId = taskId;
    run.startedAt = json::readDateTime(object, "startedAt");
    run.finishedAt = json::readOptionalDateTime(object, "finishedAt");
    run.exitCode = json::readOptionalInt(object, "exitCode");
    run.status = json::readEnum<ExecutionStatus>(object, "status");
    run.missedFireTime = json::readOptionalDateTime(object, "missedFireTime");
    return run;
}

} // namespace

RunSummary RunSummary::of(const LogList& runs, const Origin& origin) {
    RunSummary summary;
    summary.m_origin = origin;
    summary.addOlder(runs);
    return summary;
}

void RunSummary::addOlder(const LogList& runs) {
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const LogList::Entry& run = runs.entry(i);
        auto found = m_tasks.find(run.taskId);
        // Only a task's newest run needs its id, which is read from the run's text.
        if (found == m_tasks.end())
            found = m_tasks.insert(run.taskId, TaskRuns{runs.summary(i), {}});
        ++found->counts[size_t(run.status)];
    }
}

void RunSummary::addNewest(const LogList::Summary& run) {
    TaskRuns& runs = m_tasks[run.taskId];
    runs.newest = run;
    ++runs.counts[size_t(run.status)];
}

const RunSummary::TaskRuns* RunSummary::task(const QString& taskId) const {
    const auto found = m_tasks.constFind(taskId);
    return found == m_tasks.cend() ? nullptr : &*found;
}

QByteArray RunSummary::toText() const {
    Json tasks = Json::object();
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it) {
        Json counts = Json::object();
        for (size_t i = 0; i < it->counts.size(); ++i)
            if (it->counts[i] > 0)
                counts[memberName(ExecutionStatus(i)).toStdString()] = it->counts[i];
        tasks[it.key().toStdString()] = Json{{"newest", newestJson(it->newest)}, {"counts", counts}};
    }
    return json::dump(Json{{"version", kVersion},
                           {"logs", stampJson(m_origin.logs)},
                           {"journalInode", m_origin.journalInode},
                           {"journalBytes", m_origin.journalBytes},
                           {"tasks", tasks}});
}

RunSummary RunSummary::fromText(QByteArrayView text) {
    const Json root = json::parse(text);
    if (!root.is_object() || json::readInt(root, "version") != kVersion)
        throw Error(QStringLiteral("実行の要約ではありません。"));
    RunSummary summary;
    summary.m_origin = {stampFrom(root.at("logs")), quint64(json::readInt(root, "journalInode")),
                        json::readInt(root, "journalBytes")};
    for (const auto& [taskId, runs] : root.at("tasks").items()) {
        TaskRuns& task = summary.m_tasks[json::text(taskId)];
        task.newest = newestFrom(runs.at("newest"), json::text(taskId));
        for (const auto& [name, count] : runs.at("counts").items()) {
            const auto status = memberFromName<ExecutionStatus>(name);
            if (!status || !count.is_number_integer())
                throw Error(QStringLiteral("実行の要約の件数が読めません。"));
            task.counts[size_t(*status)] = count.get<qint64>();
        }
    }
    return summary;
}

} // namespace orvale
