#include "services/run_record.h"

#include <QUuid>

namespace orvale {

RunRecord::RunRecord(const QString& taskId, OutputCallback onOutput) : m_onOutput(std::move(onOutput)) {
    m_log.startedAt = DateTime::now();
    m_log.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_log.taskId = taskId;
}

void RunRecord::receive(QByteArrayView bytes, bool isStderr) {
    append((isStderr ? m_stderrDecoder : m_stdoutDecoder).decode(bytes), isStderr);
}

void RunRecord::append(const QString& text, bool isStderr) {
    if (text.isEmpty())
        return;
    (isStderr ? m_log.stderr : m_log.stdout) += text;
    m_onOutput(text, isStderr);
}

void RunRecord::appendLine(const QString& line, bool isStderr) {
    const QString& stream = isStderr ? m_log.stderr : m_log.stdout;
    const bool midLine = !stream.isEmpty() && !stream.endsWith(QLatin1Char('\n'));
    append((midLine ? QStringLiteral("\n") : QString()) + line + QLatin1Char('\n'), isStderr);
}

void RunRecord::endOutput() {
    append(m_stdoutDecoder.finish(), false);
    append(m_stderrDecoder.finish(), true);
}

ExecutionLog RunRecord::close(ExecutionStatus status) {
    m_log.status = status;
    m_log.finishedAt = DateTime::now();
    return m_log;
}

} // namespace orvale
