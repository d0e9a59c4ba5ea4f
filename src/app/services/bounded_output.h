#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orvale {

// What a run keeps of one output stream: at most the first and the last 512 KiB, with memory bounded by that
// however long the stream runs. The text joins the two with one line that counts the bytes left out.
class BoundedOutput {
public:
    static constexpr qsizetype kHalf = 512 * 1024;

    void append(QByteArrayView bytes);
    bool isEmpty() const { return m_head.isEmpty(); }
    // The last byte kept, or 0 when nothing was.
    char lastByte() const;
    // The kept bytes as UTF-8 text; invalid bytes become U+FFFD.
    QString text() const;

private:
    QByteArray m_head;
    QByteArray m_tail;    // the latest bytes past the head; trimmed to kHalf when read
    qint64 m_dropped = 0; // bytes dropped from the front of the tail
};

} // namespace orvale
