#include "services/run_record.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>

namespace orvale {

RunRecord::RunRecord(const QString& taskId, OutputCallback onOutput)
    : m_onOutput(std::move(onOutput)) {
    m_log.startedAt = DateTime::now();
    m_log.id = newLogId();
    m_log.taskId = taskId;
}

// A random (version 4) UUID from the program's seeded generator: the system's source, which QUuid takes,
// costs a few microseconds per id on some processors, and an id needs to be unique, not secret.
QString RunRecord::newLogId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words));
    bytes[6] = char((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = char((bytes[8] & 0x3f) | 0x80); // the RFC 4122 variant
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

void RunRecord::receive(QByteArrayView bytes, bool isStderr) {
    (isStderr ? m_stderr : m_stdout).append(bytes);
    _pass((isStderr ? m_stderrDecoder : m_stdoutDecoder).decode(bytes), isStderr);
}

void RunRecord::append(const QString& text, bool isStderr) {
    (isStderr ? m_stderr : m_stdout).append(text.toUtf8());
    _pass(text, isStderr);
}

void RunRecord::appendLine(const QString& line, bool isStderr) {
    const BoundedOutput& stream = isStderr ? m_stderr : m_stdout;
    // Output "abc" gets a newline before the line; "abc\n" or an empty stream gets none.
    const bool midLine = !stream.isEmpty() && stream.lastByte() != '\n';
    append((midLine ? QStringLiteral("\n") : QString()) + line + QLatin1Char('\n'), isStderr);
}

void RunRecord::endOutput() {
    _pass(m_stdoutDecoder.finish(), false);
    _pass(m_stderrDecoder.finish(), true);
}

ExecutionLog RunRecord::close(ExecutionStatus status) {
    m_log.stdout = m_stdout.text();
    m_log.stderr = m_stderr.text();
    m_log.status = status;
    m_log.finishedAt = DateTime::now();
    return m_log;
}

void RunRecord::_pass(const QString& text, bool isStderr) {
    // A chunk holding only part of a character can decode to nothing, and the callback is then not
    // called.
    if (!text.isEmpty())
        m_onOutput(text, isStderr);
}

} // namespace orvale
