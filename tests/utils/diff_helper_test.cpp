#include "utils/diff_helper.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

using Segments = QList<DiffSegment>;
constexpr DiffType N = DiffType::normal;
constexpr DiffType A = DiffType::added;
constexpr DiffType D = DiffType::deleted;

DiffSegment seg(const char16_t* text, DiffType type) {
    return {QString::fromUtf16(text), type};
}

} // namespace

TEST(DiffHelperTest, comparesByWhatAPersonSeesAsOneCharacter) {
    struct Case {
        const char16_t* oldText;
        const char16_t* newText;
        Segments oldSide;
        Segments newSide;
    };
    const Case cases[] = {
        {u"", u"", {}, {}},
        {u"", u"x", {}, {seg(u"x", A)}},
        {u"x", u"", {seg(u"x", D)}, {}},
        {u"abc", u"abd", {seg(u"ab", N), seg(u"c", D)}, {seg(u"ab", N), seg(u"d", A)}},
        {u"ls", u"ls -la", {seg(u"ls", N)}, {seg(u"ls", N), seg(u" -la", A)}},
        {u"same", u"same", {seg(u"same", N)}, {seg(u"same", N)}},
        // insertions win ties: the new side's character is taken first when walking back
        {u"ab", u"ba", {seg(u"a", D), seg(u"b", N)}, {seg(u"b", N), seg(u"a", A)}},
        // CJK
        {u"毎日バックアップ", u"毎週バックアップ", {seg(u"毎", N), seg(u"日", D), seg(u"バックアップ", N)},
         {seg(u"毎", N), seg(u"週", A), seg(u"バックアップ", N)}},
        // a family emoji (joined by zero-width joiners) is one character, replaced whole
        {u"👨‍👩‍👧 ok", u"👨‍👩‍👦 ok", {seg(u"👨‍👩‍👧", D), seg(u" ok", N)}, {seg(u"👨‍👩‍👦", A), seg(u" ok", N)}},
        // e and a combining acute accent stay together: é is not e
        {u"cafe\u0301", u"cafe", {seg(u"caf", N), seg(u"e\u0301", D)}, {seg(u"caf", N), seg(u"e", A)}},
        // a flag is two regional indicators, one character
        {u"🇯🇵", u"🇯🇲", {seg(u"🇯🇵", D)}, {seg(u"🇯🇲", A)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.oldText).toStdString() + " -> " + QString::fromUtf16(c.newText).toStdString());
        const DiffResult result = DiffHelper::compare(QString::fromUtf16(c.oldText), QString::fromUtf16(c.newText));
        EXPECT_EQ(result.oldSide, c.oldSide);
        EXPECT_EQ(result.newSide, c.newSide);
    }
}

TEST(DiffHelperTest, mergingJoinsOnlyNeighboursOfOneType) {
    EXPECT_EQ(DiffHelper::_mergeSegments({}), Segments{});
    EXPECT_EQ(DiffHelper::_mergeSegments({seg(u"a", N), seg(u"b", N), seg(u"c", A), seg(u"d", N), seg(u"e", N)}),
              (Segments{seg(u"ab", N), seg(u"c", A), seg(u"de", N)}));
}
