#include "services/bounded_output.h"

#include "utils/utf8_stream_decoder.h"

namespace orvale {

namespace {

bool isContinuationByte(char byte) {
    return (uchar(byte) & 0xC0) == 0x80;
}

// Where the last whole character of bytes ends: a character cut off at the end is left out.
qsizetype wholeCharactersEnd(QByteArrayView bytes) {
    qsizetype start = bytes.size();
    for (int back = 0; back < 4 && start > 0; ++back) {
        const uchar byte = uchar(bytes[--start]);
        if (!isContinuationByte(char(byte))) {
            const qsizetype length = byte < 0x80    ? 1
                                     : byte >= 0xF0 ? 4
                                     : byte >= 0xE0 ? 3
                                     : byte >= 0xC0 ? 2
                                                    : 1;
            return start + length <= bytes.size() ? bytes.size() : start;
        }
    }
    return bytes.size();
}

// Where the first whole character of bytes starts: the rest of one cut off at the front is left out.
qsizetype wholeCharactersStart(QByteArrayView bytes) {
    qsizetype start = 0;
    while (start < bytes.size() && start < 3 && isContinuationByte(bytes[start]))
        ++start;
    return start;
}

QString decoded(QByteArrayView bytes) {
    Utf8StreamDecoder decoder;
    QString text = decoder.decode(bytes);
    return text + decoder.finish();
}

} // namespace

void BoundedOutput::append(QByteArrayView bytes) {
    const qsizetype toHead = std::min(bytes.size(), kHalf - m_head.size());
    m_head.append(bytes.first(toHead));
    bytes = bytes.sliced(toHead);
    if (bytes.size() > kHalf) {
        m_dropped += m_tail.size() + bytes.size() - kHalf;
        m_tail.clear();
        bytes = bytes.last(kHalf);
    }
    m_tail.append(bytes);
    // Trimmed only now and then, so appending stays cheap; the tail never holds more than twice its share.
    if (m_tail.size() > 2 * kHalf) {
        m_dropped += m_tail.size() - kHalf;
        m_tail.remove(0, m_tail.size() - kHalf);
    }
}

char BoundedOutput::lastByte() const {
    const QByteArray& last = m_tail.isEmpty() ? m_head : m_tail;
    return last.isEmpty() ? '\0' : last.back();
}

QString BoundedOutput::text() const {
    QByteArrayView tail = m_tail;
    qint64 omitted = m_dropped + std::max<qsizetype>(0, tail.size() - kHalf);
    tail = tail.last(std::min(tail.size(), kHalf));
    if (omitted == 0)
        return decoded(m_head + m_tail);

    // The cut falls between whole characters, and the bytes of a character it would split count as left out.
    const QByteArrayView head = QByteArrayView(m_head).first(wholeCharactersEnd(m_head));
    const qsizetype tailStart = wholeCharactersStart(tail);
    omitted += (m_head.size() - head.size()) + tailStart;
    tail = tail.sliced(tailStart);

    QString text = decoded(head);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text += QStringLiteral("… (%1 バイト省略) …\n").arg(omitted);
    return text + decoded(tail);
}

} // namespace orvale
