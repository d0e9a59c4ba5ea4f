#pragma once

#include "models/execution_log.h"
#include "services/bounded_output.h"
#include "utils/utf8_stream_decoder.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace orvale {

// The log of one attempt while it is being recorded, for either executor: a new run id and the start time at
// once, both outputs decoded and passed on as they arrive, of each at most its first and last 512 KiB kept,
// and the end time when the run is closed.
class RunRecord {
public:
    using OutputCallback = std::function<void(const QString& chunk, bool isStderr)>;

    RunRecord(const QString& taskId, OutputCallback onOutput);

    // The id of a new run's log.
    static QString newLogId();

    // Bytes of one stream, as they arrive.
    void receive(QByteArrayView bytes, bool isStderr);
    // Text of the executor's own, such as its error line, kept like output.
    void append(const QString& text, bool isStderr);
    // A line of the executor's own that must stand on a line of its own after everything received.
    void appendLine(const QString& line, bool isStderr);
    // Both streams have ended: a character cut off at the end becomes U+FFFD.
    void endOutput();

    ExecutionLog& log() { return m_log; }
    // The finished log, with the kept output and the end time now.
    ExecutionLog close(ExecutionStatus status);

private:
    void _pass(const QString& text, bool isStderr);

    ExecutionLog m_log;
    OutputCallback m_onOutput;
    BoundedOutput m_stdout;
    BoundedOutput m_stderr;
    Utf8StreamDecoder m_stdoutDecoder;
    Utf8StreamDecoder m_stderrDecoder;
};

} // namespace orvale
