/*
 * Splits both texts into grapheme clusters, fills a longest-common-subsequence table over them and
 * walks it back from its far corner, sending each cluster to the old side, the new side or both.
 * The walk yields clusters last to first, so both sides are reversed before neighbours of one type
 * are joined. Time and memory grow with the product of the two cluster counts, so the texts need
 * to stay short.
 */
#include "utils/diff_helper.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace orvale {

namespace {

QStringList graphemes(const QString& text) {
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

} // namespace

DiffResult DiffHelper::compare(const QString& oldText, const QString& newText) {
    if (oldText.isEmpty() && newText.isEmpty())
        return {};
    if (oldText.isEmpty())
        return {{}, {{newText, DiffType::added}}};
    if (newText.isEmpty())
        return {{{oldText, DiffType::deleted}}, {}};

    const QStringList a = graphemes(oldText);
    const QStringList b = graphemes(newText);
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // lcs[i][j] is the common length of the first i clusters of a and the first j of b; row and
    // column 0 stay 0 for an empty prefix.
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j)
            lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);

    DiffResult result;
    qsizetype i = n;
    qsizetype j = m;
    // From "ab" to "ac": c is added on the tie (1 and 1), b is deleted because 0 < 1, then a
    // matches.
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
            result.oldSide.append({a[i - 1], DiffType::normal});
            result.newSide.append({b[j - 1], DiffType::normal});
            --i;
            --j;
        } else if (j > 0 && (i == 0 || lcs[i][j - 1] >= lcs[i - 1][j])) {
            result.newSide.append({b[j - 1], DiffType::added}); // insertions win ties
            --j;
        } else {
            result.oldSide.append({a[i - 1], DiffType::deleted});
            --i;
        }
    }
    std::reverse(result.oldSide.begin(), result.oldSide.end());
    std::reverse(result.newSide.begin(), result.newSide.end());
    result.oldSide = _mergeSegments(result.oldSide);
    result.newSide = _mergeSegments(result.newSide);
    return result;
}

QList<DiffSegment> DiffHelper::_mergeSegments(const QList<DiffSegment>& segments) {
    QList<DiffSegment> merged;
    for (const DiffSegment& segment : segments) {
        if (!merged.isEmpty() && merged.last().type == segment.type)
            merged.last().text += segment.text;
        else
            merged.append(segment);
    }
    return merged;
}

} // namespace orvale
