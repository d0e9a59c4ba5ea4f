/*
 * Pins two guards around JSON text: parse refuses input nested beyond kMaxDepth with a fixed
 * message, and visitOutsideStrings hands a callback just the characters that are not part of a
 * string. Both have to track quotes and escapes correctly, or brackets inside text would count as
 * structure.
 */
#include "utils/json.h"

#include "utils/error.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

QByteArray nested(int depth, char open, char close) {
    return QByteArray(depth, open) + QByteArray(depth, close);
}

} // namespace

TEST(JsonTest, nestingDeeperThanAnyFileOfOursIsRefusedBeforeDecoding) {
    const QString message = QStringLiteral("JSONの入れ子が深すぎます（64段まで）。");
    // The limit itself is still accepted; the first refused case below is one level deeper.
    EXPECT_NO_THROW(json::parse(nested(json::kMaxDepth, '[', ']')));
    for (const QByteArray& deep :
         {nested(json::kMaxDepth + 1, '[', ']'), nested(100000, '[', ']'),
          QByteArray("{\"a\":").repeated(json::kMaxDepth + 1) + "1" + QByteArray(json::kMaxDepth + 1, '}')}) {
        try {
            json::parse(deep);
            ADD_FAILURE() << "accepted a depth of " << deep.count('[') + deep.count('{');
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
    // Brackets inside strings are text, not nesting.
    const QByteArray text = "[\"" + nested(100, '[', '{') + "\\\"\"]";
    // The one string holds 200 brackets and an escaped quote, and the array around it is the only
    // nesting.
    EXPECT_EQ(json::parse(text).size(), 1u);
}

TEST(JsonTest, onlyCharactersOutsideStringsAreVisited) {
    struct Case {
        QByteArray text;
        // The quotes that delimit a string are not passed on either, so ["x", 2] would leave [,
        // 2].
        QByteArray outside;
    };
    const Case cases[] = {
        {R"({"a": 1})", "{: 1}"},
        {R"(["x\"y", 2])", "[, 2]"},          // an escaped quote stays inside
        {R"(["x\\", 3])", "[, 3]"},           // an escaped backslash ends before the quote
        {R"(["\\\"", 4])", "[, 4]"},          // both, then the end
        {R"(["", "[{ ", 5])", "[, , 5]"},     // empty strings and brackets inside
        {R"([1, "open)", "[1, "},             // an unterminated string runs to the end
    };
    for (const Case& c : cases) {
        QByteArray seen;
        EXPECT_TRUE(json::visitOutsideStrings(c.text, [&](char ch) {
            seen.append(ch);
            return true;
        }));
        EXPECT_EQ(seen, c.outside) << c.text.constData();
    }
    int visits = 0;
    EXPECT_FALSE(json::visitOutsideStrings(QByteArrayView("[\" \", 1]"), [&](char ch) {
        ++visits;
        return ch != ' ';
    }));
    // The visited characters are the bracket, the comma and the space after it. The space inside
    // the string is skipped, or the walk would have stopped at the second visit.
    EXPECT_EQ(visits, 3) << "stops at the first refusal outside strings";
}
