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
    EXPECT_EQ(json::parse(text).size(), 1u);
}
