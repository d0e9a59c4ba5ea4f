/*
 * Keeps each task's newest run and its per-status counts, and turns them into JSON text and back.
 * A summary is built from a list ordered newest first and then extended at either end, so the
 * order of the calls alone decides which run is the newest; no start times are compared. The
 * writing and reading helpers mirror each other field by field, so a change in one needs the same
 * change in the other. Reading throws on an entry it cannot understand instead of returning a
 * partial summary.
 */
#include "services/run_summary.h"

#include "models/enums.h"
#include "utils/error.h"

namespace orvale {

namespace {

// 2: the stamps carry the change time.
constexpr int kVersion = 2;

void appendStamp(QByteArray& text, const std::optional<durable::Stamp>& stamp) {
    if (!stamp) {
        text.append("null");
        return;
    }
    text.append("{\"inode\":").append(QByteArray::number(stamp->inode));
    text.append(",\"size\":").append(QByteArray::number(stamp->size));
    text.append(",\"modified\":").append(QByteArray::number(stamp->modifiedNanoseconds));
    text.append(",\"changed\":").append(QByteArray::number(stamp->changedNanoseconds)).append('}');
}

// The inverse of appendStamp: null gives no stamp, which stands for a logs.json that did not
// exist. The values fill Stamp by position, so their order must follow its fields.
std::optional<durable::Stamp> stampFrom(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    return durable::Stamp{quint64(json::readInt(value, "inode")), json::readInt(value, "size"),
                          json::readInt(value, "modified"), json::readInt(value, "changed")};
}

// The task's id is not written here, because it is already the entry's key under "tasks";
// newestFrom gets it back from there.
void appendNewest(QByteArray& text, const LogList::Summary& run) {
    text.append("{\"id\":");
    json::appendString(text, run.id);
    text.append(",\"startedAt\":");
    json::appendString(text, std::optional(run.startedAt));
    text.append(",\"finishedAt\":");
    json::appendString(text, run.finishedAt);
    text.append(",\"exitCode\":");
    json::appendNumber(text, run.exitCode);
    text.append(",\"status\":");
    json::appendString(text, EnumNames<ExecutionStatus>::members.at(size_t(run.status)));
    if (run.missedFireTime) {
        text.append(",\"missedFireTime\":");
        json::appendString(text, run.missedFireTime);
    }
    text.append('}');
}

// Zero counts are left out, and reading leaves them at their initial zero. Counts of 3, 0, 1, 0, 0
// give two members, named after the statuses with values 0 and 2.
void appendCounts(QByteArray& text, const std::array<qint64, 5>& counts) {
    text.append('{');
    bool first = true;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        if (!first)
            text.append(',');
        first = false;
        json::appendString(text, EnumNames<ExecutionStatus>::members.at(i));
        text.append(':').append(QByteArray::number(counts[i]));
    }
    text.append('}');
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

RunSummary::TaskRuns taskRunsFrom(const Json& runs, const QString& taskId) {
    RunSummary::TaskRuns task;
    task.newest = newestFrom(runs.at("newest"), taskId);
    for (const auto& [name, count] : runs.at("counts").items()) {
        const auto status = memberFromName<ExecutionStatus>(name);
        // An unknown status name or a count that is not an integer rejects the whole text, since
        // skipping it would give totals that are too low.
        if (!status || !count.is_number_integer())
            throw Error(QStringLiteral("実行の要約の件数が読めません。"));
        task.counts[size_t(*status)] = count.get<qint64>();
    }
    return task;
}

} // namespace

RunSummary RunSummary::of(const LogList& runs, const Origin& origin) {
    RunSummary summary;
    summary.m_origin = origin;
    summary.addOlder(runs);
    return summary;
}

// The first run met of a task not yet in the map becomes its newest; a task already there keeps
// its newest and only gains counts. With runs A2, B1, A1 on an empty summary, A2 is the newest of
// A, whose counts add up to 2.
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

// Replaces the newest run without comparing times, so a run older than the current one must go
// through addOlder.
void RunSummary::addNewest(const LogList::Summary& run) {
    TaskRuns& runs = m_tasks[run.taskId];
    runs.newest = run;
    ++runs.counts[size_t(run.status)];
}

// Null for a task without counted runs. The pointer leads into the hash, so it must not be kept
// across a call that adds runs.
const RunSummary::TaskRuns* RunSummary::task(const QString& taskId) const {
    const auto found = m_tasks.constFind(taskId);
    return found == m_tasks.cend() ? nullptr : &*found;
}

// Written piece by piece, spelt as a dump of the same tree would spell it: a tree of every task would cost
// many times the text, on every rewrite during a burst of runs.
QByteArray RunSummary::toText() const {
    QByteArray text;
    // Only an estimate to spare reallocations; longer text still fits, as the array grows.
    text.reserve(160 + m_tasks.size() * 224);
    text.append("{\"version\":").append(QByteArray::number(kVersion));
    text.append(",\"logs\":");
    appendStamp(text, m_origin.logs);
    text.append(",\"journalInode\":").append(QByteArray::number(m_origin.journalInode));
    text.append(",\"journalBytes\":").append(QByteArray::number(m_origin.journalBytes));
    text.append(",\"tasks\":{");
    // The hash gives no fixed order, so equal summaries may yield different texts; compare the
    // objects, not the bytes.
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it) {
        if (it != m_tasks.cbegin())
            text.append(',');
        json::appendString(text, it.key());
        text.append(":{\"newest\":");
        appendNewest(text, it->newest);
        text.append(",\"counts\":");
        appendCounts(text, it->counts);
        text.append('}');
    }
    text.append("}}");
    return text;
}

// Each task's entry is read as soon as the parser has it and dropped from the tree, so that a summary of
// many tasks never stands whole as a tree at the engine's start.
RunSummary RunSummary::fromText(QByteArrayView text) {
    RunSummary summary;
    std::string rootKey;
    QString taskId;
    bool inTasks = false;
    const auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        // Depth 1 holds the root's keys and the start and end of their values; depth 2 holds the
        // task ids and their entries.
        if (depth == 1 && event == Event::key) {
            rootKey = parsed.get<std::string>();
            if (rootKey == "tasks")
                summary.m_tasks.clear();
        } else if (depth == 1 && rootKey == "tasks" &&
                   (event == Event::object_start || event == Event::object_end)) {
            // Cleared at the closing brace, so that depth 2 events of another root member, such as
            // the fields of "logs", are not taken for tasks.
            inTasks = event == Event::object_start;
        } else if (inTasks && depth == 2 && event == Event::key) {
            taskId = json::text(parsed.get<std::string>());
        } else if (inTasks && depth == 2 &&
                   (event == Event::object_end || event == Event::array_end || event == Event::value)) {
            summary.m_tasks[taskId] = taskRunsFrom(parsed, taskId);
            // False drops the entry just read, while "tasks" itself stays as an empty object for
            // the check after the parse.
            return false;
        }
        return true;
    };
    const Json root = json::parse(text, callback);
    if (!root.is_object() || json::readInt(root, "version") != kVersion || !root.at("tasks").is_object())
        throw Error(QStringLiteral("実行の要約ではありません。"));
    summary.m_origin = {stampFrom(root.at("logs")), quint64(json::readInt(root, "journalInode")),
                        json::readInt(root, "journalBytes")};
    return summary;
}

} // namespace orvale
