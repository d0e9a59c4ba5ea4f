#include "services/log_list.h"

#include "services/durable_file.h"
#include "utils/error.h"

#include <QHash>

#include <algorithm>
#include <new>
#include <utility>

#include <simdjson.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orvale {

class LogList::Source {
public:
    explicit Source(QByteArray bytes)
        : m_bytes(std::move(bytes)) {}
    explicit Source(int fd)
        : m_fd(fd) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QByteArray read(qint64 offset, qint64 length) const {
        if (m_fd < 0)
            return m_bytes.mid(offset, length);
        QByteArray text(length, Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const ssize_t count =
                ::pread(m_fd, text.data() + done, size_t(length - done), off_t(offset + done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw FileReadError(
                    QStringLiteral("実行ログを読み込めません（ファイルが外部で変更されました）。"));
            done += count;
        }
        return text;
    }

private:
    QByteArray m_bytes;
    int m_fd = -1;
};

namespace {

using simdjson::ondemand::json_type;

// Where each record's text ends: the last "}" before the next record (or before the closing "]").
qint64 recordEnd(const char* data, qint64 from) {
    while (from > 0 && data[from - 1] != '}')
        --from;
    return from;
}

void check(simdjson::error_code error) {
    if (error != simdjson::SUCCESS)
        throw Error(QString::fromUtf8(simdjson::error_message(error)));
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A string value's text. Most texts have no escapes: they are taken from the input as they stand, which spares
// the parser's copy (and the memory it touches) for every one of a million runs.
std::string_view stringOf(simdjson::ondemand::value& value, const char* key) {
    if (value.type().value_unsafe() != json_type::string)
        json::failType(key, "テキスト");
    std::string_view token = value.raw_json_token();
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    token = token.substr(1, token.size() - 2);
    if (token.find('\\') == std::string_view::npos)
        return token;
    std::string_view text;
    check(value.get_string().get(text));
    return text;
}

// A key's text, taken from the input as it stands unless it has escapes.
std::string_view keyOf(simdjson::ondemand::field& field) {
    const char* const raw = field.key().raw();
    const char* end = raw;
    while (*end != '"' && *end != '\\')
        ++end;
    if (*end == '"')
        return {raw, size_t(end - raw)};
    std::string_view key;
    check(field.unescaped_key().get(key));
    return key;
}

DateTime dateOf(simdjson::ondemand::value& value, const char* key) {
    const std::string_view text = stringOf(value, key);
    // A date is short ASCII: widened on the stack instead of in a string of its own.
    char16_t wide[40];
    if (text.size() > std::size(wide) ||
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return DateTime::parse(QString::fromUtf8(text.data(), qsizetype(text.size())));
    std::copy(text.begin(), text.end(), wide);
    return DateTime::parse(QStringView(wide, qsizetype(text.size())));
}

bool isNull(simdjson::ondemand::value& value) {
    return value.type().value_unsafe() == json_type::null;
}

// Notes where the id's text stands in the record whose text starts at record; one with escapes is checked to
// decode.
void noteIdOf(simdjson::ondemand::value& value, const char* record, LogList::Entry& entry) {
    if (value.type().value_unsafe() != json_type::string)
        json::failType("id", "テキスト");
    std::string_view token = value.raw_json_token();
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    token = token.substr(1, token.size() - 2);
    entry.idStart = quint32(token.data() - record);
    entry.idLength = quint32(token.size());
    entry.idEscaped = token.find('\\') != std::string_view::npos;
    if (entry.idEscaped) {
        std::string_view text;
        check(value.get_string().get(text));
    }
}

// Follows the tokens of a logs.json text as they are read and notes whether any whitespace stands between
// them. Only a compact text may have its runs copied as they stand when the file is rewritten.
class Compactness {
public:
    explicit Compactness(QByteArrayView text)
        : m_text(text)
        , m_last(text.data()) {}

    bool compact() const {
        if (!m_compact || m_text.size() < 2 || m_text.front() != '[')
            return false;
        if (m_records == 0)
            return m_text.size() == 2;
        return m_last[0] == '}' && m_last[1] == ']' && m_last + 2 == m_text.data() + m_text.size();
    }

    // The first record's "{" comes right after the "[", the others' right after the "}" and "," before them.
    void record(const char* brace) {
        follows(brace, m_records++ == 0 ? m_text.data() + 1 : m_last + 2);
        m_last = brace;
    }
    // A key's opening quote comes right after the "{" or ",".
    void key(const char* quote) { follows(quote, m_last + 1); }
    // A value comes right after the key's closing quote and its ":", and ends right before a "," or "}".
    void value(simdjson::ondemand::value& value) {
        const json_type type = value.type().value_unsafe();
        if (type == json_type::object || type == json_type::array) {
            m_compact = false; // only its opening bracket is known here; such a file is written anew
            return;
        }
        const std::string_view token = value.raw_json_token();
        const char* const start = token.data();
        if (token.empty() || isJsonSpace(token.back()) || start[-1] != ':' || start[-2] != '"')
            m_compact = false;
        m_last = start + token.size();
    }

private:
    void follows(const char* at, const char* expected) {
        if (at != expected)
            m_compact = false;
    }

    QByteArrayView m_text;
    const char* m_last; // the last "[", "{", "," or "}" passed
    qsizetype m_records = 0;
    bool m_compact = true;
};

// Reads the fields a list needs from one log object, as ExecutionLog::fromJson would; the outputs are only
// checked to be text. Validation failures are thrown at once; a building failure is kept in buildError (the
// first one wins) so that the validation of later records still goes first, as with a whole decode.
class RecordReader {
public:
    RecordReader(QHash<QByteArray, QString>& taskIds, Compactness& compactness)
        : m_taskIds(taskIds)
        , m_compactness(compactness) {}

    // Fills the entry of the record whose text starts at record.
    void read(simdjson::ondemand::object& object, const char* record, std::optional<QString>& buildError,
              LogList::Entry& entry) {
        m_record = record;
        unsigned seen = 0;
        for (auto result : object) {
            simdjson::ondemand::field field;
            check(std::move(result).get(field));
            m_compactness.key(field.key().raw() - 1);
            const std::string_view key = keyOf(field);
            simdjson::ondemand::value& value = field.value();
            m_compactness.value(value);
            try {
                seen |= readField(key, value, entry);
            } catch (const Error& error) {
                seen |= bitOf(key);
                if (!buildError)
                    buildError = error.message();
            }
        }
        static constexpr const char* required[] = {"id", "taskId", "startedAt", "stdout", "stderr", "status"};
        for (const char* key : required)
            if (!(seen & bitOf(key)))
                throw Error(QStringLiteral("ログ項目に必須フィールド \"%1\" が不足しています。")
                                .arg(QString::fromLatin1(key)));
    }

private:
    static unsigned bitOf(std::string_view key) {
        static constexpr std::string_view keys[] = {"id",     "taskId", "startedAt",
                                                    "stdout", "stderr", "status"};
        for (unsigned i = 0; i < std::size(keys); ++i)
            if (keys[i] == key)
                return 1u << i;
        return 0;
    }

    unsigned readField(std::string_view key, simdjson::ondemand::value& value, LogList::Entry& entry) {
        if (key == "id") {
            noteIdOf(value, m_record, entry);
        } else if (key == "taskId") {
            entry.taskId = taskId(value);
        } else if (key == "startedAt") {
            if (isNull(value))
                json::failType("startedAt", "日時");
            entry.startedAt = dateOf(value, "startedAt");
        } else if (key == "finishedAt") {
            entry.finishedAt = isNull(value) ? std::nullopt : std::optional(dateOf(value, "finishedAt"));
        } else if (key == "exitCode") {
            entry.exitCode = exitCode(value);
        } else if (key == "stdout" || key == "stderr") {
            if (value.type().value_unsafe() != json_type::string)
                json::failType(key == "stdout" ? "stdout" : "stderr", "テキスト");
        } else if (key == "status") {
            const std::string_view name = stringOf(value, "status");
            const auto status = memberFromName<ExecutionStatus>(name);
            if (!status)
                json::failUnknownMember("status", QString::fromUtf8(name.data(), qsizetype(name.size())));
            entry.status = *status;
        } else if (key == "missedFireTime" && value.type().value_unsafe() == json_type::string) {
            std::string_view text;
            if (value.get_string().get(text) == simdjson::SUCCESS)
                entry.missedFireTime = ExecutionLog::missedFireTimeFrom(text);
        }
        return bitOf(key);
    }

    // Runs of one task share one copy of its id.
    QString taskId(simdjson::ondemand::value& value) {
        const std::string_view text = stringOf(value, "taskId");
        const QByteArray key = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
        auto it = m_taskIds.constFind(key);
        if (it == m_taskIds.cend())
            it = m_taskIds.insert(QByteArray(text.data(), qsizetype(text.size())),
                                  QString::fromUtf8(text.data(), qsizetype(text.size())));
        return *it;
    }

    static std::optional<qint64> exitCode(simdjson::ondemand::value& value) {
        if (isNull(value))
            return std::nullopt;
        int64_t number = 0;
        if (value.type().value_unsafe() != json_type::number ||
            value.get_int64().get(number) != simdjson::SUCCESS)
            json::failType("exitCode", "整数");
        return number;
    }

    QHash<QByteArray, QString>& m_taskIds;
    Compactness& m_compactness;
    const char* m_record = nullptr; // the text of the record being read
};

// Finds where the runs of a logs.json text begin and end, a piece of the file at a time, without decoding
// them: strings are skipped whole. Only a plain array of objects separated by commas gets through; anything
// else is left to the parser to name.
class RunBounds {
public:
    enum class Step { more, run, irregular };

    // Goes on through text from at until a run ends (run: at is just past its "}"), the text ends (more) or
    // something else stands between the runs or after the array.
    Step next(const char* text, qsizetype size, qsizetype& at) {
        while (at < size) {
            const char c = text[at];
            if (m_inString) {
                const void* quote = std::memchr(text + at, '"', size_t(size - at));
                if (!quote) {
                    at = size;
                    return Step::more;
                }
                at = static_cast<const char*>(quote) - text + 1;
                if (!escaped(text, at - 1))
                    m_inString = false;
                continue;
            }
            ++at;
            if (m_depth >= 2) {
                if (c == '"')
                    m_inString = true;
                else if (c == '{' || c == '[')
                    ++m_depth;
                else if ((c == '}' || c == ']') && --m_depth == 1) {
                    m_expect = Expect::separator;
                    return Step::run;
                }
                continue;
            }
            if (isJsonSpace(c)) {
                m_spaced = true;
                continue;
            }
            if (m_depth == 0 && c == '[' && m_expect == Expect::array) {
                m_depth = 1;
                m_expect = Expect::firstRun;
            } else if (m_depth == 1 && c == '{' && m_expect != Expect::separator) {
                m_depth = 2;
            } else if (m_depth == 1 && c == ',' && m_expect == Expect::separator) {
                m_expect = Expect::run;
            } else if (m_depth == 1 && c == ']' && m_expect != Expect::run) {
                m_depth = 0;
                m_expect = Expect::nothing;
            } else {
                return Step::irregular;
            }
        }
        return Step::more;
    }

    // The array was closed, and only whitespace followed.
    bool closed() const { return m_expect == Expect::nothing; }
    // Whitespace stood outside the runs.
    bool spaced() const { return m_spaced; }

private:
    enum class Expect { array, firstRun, run, separator, nothing };

    // Whether the quote is escaped: an odd number of backslashes stands right before it. The text holds the
    // whole run, so they never reach back past the string's opening quote.
    static bool escaped(const char* text, qsizetype quote) {
        qsizetype i = quote;
        while (text[i - 1] == '\\')
            --i;
        return (quote - i) % 2 == 1;
    }

    int m_depth = 0;
    bool m_inString = false;
    bool m_spaced = false;
    Expect m_expect = Expect::array;
};

} // namespace

bool LogList::readByStretches(int fd, const QString& path, const std::shared_ptr<const Source>& file,
                              const std::function<void(const LogList&)>& stretch, bool* compact) {
    // Runs are read in stretches of about this much text, each as an array of its own.
    constexpr qsizetype kStretch = 4 * 1024 * 1024;
    RunBounds bounds;
    QByteArray piece; // the text read and not yet handed over; what stands before its first run is no run
    qsizetype scanned = 0; // of piece
    qsizetype runsEnd = 0; // of piece: just past the last whole run
    qint64 pieceOffset = 0; // of piece in the file
    bool stretchesCompact = true;
    // False when the runs do not read; a failure of the receiver is its own.
    const auto handOver = [&] {
        const qsizetype start = piece.indexOf('{');
        if (start < 0 || start >= runsEnd)
            return true;
        QByteArray text;
        text.reserve(runsEnd - start + 2 + kParserPadding);
        text.append('[').append(piece.constData() + start, runsEnd - start).append(']');
        std::optional<LogList> runs;
        try {
            if (file) {
                FileText read = fromFile(text, file, pieceOffset + start - 1);
                stretchesCompact = stretchesCompact && read.compact;
                runs = std::move(read.runs);
            } else {
                runs = fromArray(std::move(text));
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            return false;
        }
        piece.remove(0, runsEnd);
        pieceOffset += runsEnd;
        scanned -= runsEnd;
        runsEnd = 0;
        stretch(*runs);
        return true;
    };
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 offset = 0;;) {
        const ssize_t read = ::pread(fd, chunk.data(), size_t(chunk.size()), off_t(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), path));
        if (read == 0) {
            const bool done = bounds.closed() && handOver();
            if (compact)
                *compact = stretchesCompact && !bounds.spaced();
            return done;
        }
        offset += read;
        piece.append(chunk.constData(), read);
        for (RunBounds::Step step;
             (step = bounds.next(piece.constData(), piece.size(), scanned)) != RunBounds::Step::more;) {
            if (step == RunBounds::Step::irregular)
                return false;
            runsEnd = scanned;
            if (runsEnd >= kStretch && !handOver())
                return false;
        }
    }
}

std::shared_ptr<const LogList::Source> LogList::fileSource(int fd) {
    return std::make_shared<const Source>(fd);
}

LogList LogList::fromArray(QByteArray bytes) {
    // The parser reads a little past the end of the text; the reserve makes that memory ours.
    bytes.reserve(bytes.size() + kParserPadding);
    const QByteArrayView text(bytes);
    return fromFile(text, std::make_shared<const Source>(std::move(bytes))).runs;
}

LogList::FileText LogList::fromFile(QByteArrayView paddedText, std::shared_ptr<const Source> source,
                                    qint64 sourceOffset) {
    static_assert(kParserPadding >= qsizetype(simdjson::SIMDJSON_PADDING));
    const char* const data = paddedText.data();
    const qsizetype size = paddedText.size();
    simdjson::ondemand::parser parser;
    const simdjson::error_code allocated = parser.allocate(size_t(size), json::kMaxDepth);
    if (allocated == simdjson::MEMALLOC)
        throw std::bad_alloc(); // the caller tells too little memory from a damaged file
    check(allocated);
    simdjson::ondemand::document document;
    check(parser.iterate(simdjson::padded_string_view(data, size_t(size), size_t(size + kParserPadding)))
              .get(document));
    simdjson::ondemand::array array;
    if (document.get_array().get(array) != simdjson::SUCCESS)
        throw Error(QStringLiteral("ファイルのルートがJSON配列ではありません。"));

    FileText read;
    const Source* const stored = source.get();
    // Runs are gathered in chunks of a fixed size: a million runs are never moved to a bigger block.
    std::shared_ptr<Chunk> chunk;
    const auto addFullChunk = [&] {
        if (chunk)
            read.runs.addChunk(std::move(chunk));
        chunk = std::make_shared<Chunk>();
        chunk->entries.reserve(kChunkSize);
        chunk->sources.append(source);
    };
    Entry* previous = nullptr;
    QHash<QByteArray, QString> taskIds;
    Compactness compactness(paddedText);
    RecordReader reader(taskIds, compactness);
    std::optional<QString> buildError;
    for (auto element : array) {
        simdjson::ondemand::value value;
        check(element.get(value));
        const char* start = value.raw_json_token().data();
        simdjson::ondemand::object object;
        if (value.type().value_unsafe() != json_type::object ||
            value.get_object().get(object) != simdjson::SUCCESS)
            throw Error(QStringLiteral("ログデータが正しいJSONオブジェクトではありません。"));
        // The run before ends at the last "}" before this one starts.
        if (previous)
            previous->length = recordEnd(data, start - data) - (previous->offset - sourceOffset);
        compactness.record(start);
        if (!chunk || chunk->entries.size() == kChunkSize)
            addFullChunk();
        Entry& entry = chunk->entries.emplace_back();
        reader.read(object, start, buildError, entry);
        entry.source = stored;
        entry.offset = sourceOffset + (start - data);
        previous = &entry;
    }
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        throw Error(QStringLiteral("JSON配列の後に余分なデータがあります。"));
    if (buildError)
        throw Error(*buildError);
    // The last run ends at the last "}" before the closing "]".
    if (previous)
        previous->length = recordEnd(data, paddedText.lastIndexOf(']')) - (previous->offset - sourceOffset);
    if (chunk) {
        chunk->entries.squeeze(); // a short text leaves most of the chunk's room unused
        read.runs.addChunk(std::move(chunk));
    }
    read.compact = compactness.compact();
    return read;
}

const LogList::Entry& LogList::entry(qsizetype index) const {
    if (index < m_newer.size())
        return m_newer[index];
    index -= m_newer.size();
    const qsizetype chunk =
        std::upper_bound(m_olderStarts.cbegin(), m_olderStarts.cend(), index) - m_olderStarts.cbegin() - 1;
    return m_older[chunk]->entries[index - m_olderStarts[chunk]];
}

QByteArray LogList::text(qsizetype index) const {
    const Entry& found = entry(index);
    return found.source->read(found.offset, found.length);
}

ExecutionLog LogList::at(qsizetype index) const {
    return ExecutionLog::fromJson(json::parse(text(index)));
}

QList<ExecutionLog> LogList::toList() const {
    QList<ExecutionLog> logs;
    logs.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        logs.append(at(i));
    return logs;
}

LogList::Summary LogList::summary(qsizetype index) const {
    const Entry& found = entry(index);
    return {id(index),      found.taskId, found.startedAt,     found.finishedAt,
            found.exitCode, found.status, found.missedFireTime};
}

QString LogList::id(qsizetype index) const {
    const Entry& found = entry(index);
    const QByteArray text = found.source->read(found.offset + found.idStart, found.idLength);
    if (!found.idEscaped)
        return QString::fromUtf8(text);
    return QString::fromStdString(json::parse('"' + text + '"').get<std::string>());
}

QSet<QString> LogList::taskIds() const {
    QSet<QString> ids;
    for (const Entry& newer : m_newer)
        ids.insert(newer.taskId);
    for (const auto& chunk : m_older)
        for (const Entry& older : chunk->entries)
            ids.insert(older.taskId);
    return ids;
}

QList<ExecutionLog> LogList::ofTask(const QString& taskId) const {
    QList<ExecutionLog> logs;
    for (qsizetype i = 0; i < size(); ++i)
        if (entry(i).taskId == taskId)
            logs.append(at(i));
    return logs;
}

LogList::Summary LogList::summaryOf(const ExecutionLog& log) {
    return {log.id, log.taskId, log.startedAt, log.finishedAt, log.exitCode, log.status, log.missedFireTime};
}

std::optional<qsizetype> LogList::indexOf(const Summary& run) const {
    for (qsizetype i = 0; i < size(); ++i) {
        const Entry& found = entry(i);
        // Ids are read from the runs' texts: only those of runs of the task that started then.
        if (found.taskId == run.taskId && found.startedAt == run.startedAt && id(i) == run.id)
            return i;
    }
    return std::nullopt;
}

void LogList::prepend(const ExecutionLog& log, QByteArray text) {
    Entry entry = entryOf(summaryOf(log));
    locateId(log, text, entry);
    entry.length = text.size();
    m_newerSources.append(std::make_shared<const Source>(std::move(text)));
    entry.source = m_newerSources.last().get();
    m_newer.prepend(std::move(entry));
    if (m_newer.size() >= 1024)
        freezeNewer();
}

LogList::Entry LogList::entryOf(const Summary& summary) {
    Entry entry;
    entry.taskId = summary.taskId;
    entry.startedAt = summary.startedAt;
    entry.finishedAt = summary.finishedAt;
    entry.exitCode = summary.exitCode;
    entry.missedFireTime = summary.missedFireTime;
    entry.status = summary.status;
    return entry;
}

void LogList::locateId(const ExecutionLog& log, const QByteArray& text, Entry& entry) {
    // The text begins with the key of the id and its value, as json::dump writes them.
    const QByteArray id = json::dump(json::value(log.id));
    static constexpr QByteArrayView kKey = R"({"id":)";
    if (!text.startsWith(kKey) || !QByteArrayView(text).sliced(kKey.size()).startsWith(id))
        throw Error(QStringLiteral("実行ログのテキストがIDで始まっていません。"));
    entry.idStart = quint32(kKey.size() + 1);
    entry.idLength = quint32(id.size() - 2);
    entry.idEscaped = id.contains('\\');
}

void LogList::freezeNewer() {
    if (m_newer.isEmpty())
        return;
    const qsizetype count = m_newer.size();
    m_older.prepend(
        std::make_shared<const Chunk>(Chunk{std::exchange(m_newer, {}), std::exchange(m_newerSources, {})}));
    m_olderSize += count;
    m_olderStarts.clear();
    qsizetype start = 0;
    for (const auto& older : m_older) {
        m_olderStarts.append(start);
        start += older->entries.size();
    }
}

void LogList::addChunk(std::shared_ptr<const Chunk> chunk) {
    if (chunk->entries.isEmpty())
        return;
    m_olderStarts.append(m_olderSize);
    m_olderSize += chunk->entries.size();
    m_older.append(std::move(chunk));
}

void LogList::prependAll(const LogList& newer) {
    LogList older = std::move(*this);
    older.freezeNewer();
    *this = newer;
    freezeNewer();
    for (const auto& chunk : older.m_older)
        addChunk(chunk);
}

void LogList::removeTask(const QString& taskId) {
    keepOnly([&](qsizetype index) { return entry(index).taskId != taskId; });
}

bool LogList::keepNewestPerTask(qint64 limit) {
    QHash<QString, qint64> seen;
    bool beyond = false;
    for (qsizetype i = 0; i < size() && !beyond; ++i)
        beyond = ++seen[entry(i).taskId] > limit;
    if (!beyond)
        return false;
    seen.clear();
    keepOnly([&](qsizetype index) { return ++seen[entry(index).taskId] <= limit; });
    return true;
}

void LogList::keepOnly(const std::function<bool(qsizetype)>& keep) {
    auto kept = std::make_shared<Chunk>();
    for (qsizetype i = 0; i < size(); ++i)
        if (keep(i))
            kept->entries.append(entry(i));
    kept->sources = m_newerSources;
    for (const auto& chunk : m_older)
        kept->sources.append(chunk->sources);
    *this = {};
    addChunk(std::move(kept));
}

} // namespace orvale
