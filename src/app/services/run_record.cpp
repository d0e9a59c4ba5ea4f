/*
 * Each chunk goes two ways: its bytes into the bounded buffer of its stream, which close() turns
 * into the log's text, and its decoded text to the callback. endOutput() comes after the last
 * receive(), since it flushes both decoders.
 */
#include "services/run_record.h"

#include <QUuid>

namespace orvale {

RunRecord::RunRecord(const QString& taskId, OutputCallback onOutput)
    : m_onOutput(std::move(onOutput)) {
    m_log.startedAt = DateTime::now();
    m_log.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_log.taskId = taskId;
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
