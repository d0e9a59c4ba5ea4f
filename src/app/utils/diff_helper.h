#pragma once

#include <QList>
#include <QString>

namespace orvale {

enum class DiffType { normal, added, deleted };

struct DiffSegment {
    QString text;
    DiffType type = DiffType::normal;

    bool operator==(const DiffSegment&) const = default;
};

// The old side holds normal and deleted segments that spell the old text; the new side normal and added ones
// that spell the new text.
struct DiffResult {
    QList<DiffSegment> oldSide;
    QList<DiffSegment> newSide;
};

// A character-level difference of two short texts, by the longest common subsequence. A character is what a
// person sees as one (a grapheme cluster), so an emoji or a letter with its combining marks is never split.
class DiffHelper {
public:
    static DiffResult compare(const QString& oldText, const QString& newText);
    // Neighbours of one type joined into one segment.
    static QList<DiffSegment> _mergeSegments(const QList<DiffSegment>& segments);
};

} // namespace orvale
