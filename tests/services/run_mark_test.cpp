/*
 * Checks that two RunMark objects get different values, that entry() spells a value as an
 * ORVALE_RUN_ID assignment, that removeFrom() takes out that variable and leaves the others, and
 * that find() reads the value back from a raw NUL-separated block.
 */
#include "services/run_mark.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace orvale;
using namespace std::string_view_literals;

namespace {

TEST(RunMarkTest, EachRunHasAMarkOfItsOwnThatItsEnvironmentCarries) {
    const RunMark first;
    const RunMark second;
    EXPECT_NE(first.value(), second.value());

    EXPECT_EQ(first.entry(), "ORVALE_RUN_ID=" + first.value());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORVALE_RUN_ID"), QStringLiteral("inherited"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    RunMark::removeFrom(environment);
    EXPECT_EQ(environment.keys(), QStringList{QStringLiteral("HOME")});
}

TEST(RunMarkTest, FindsTheMarkInAnEnvironmentAsProcShowsIt) {
    struct Case {
        const char* name;
        std::string_view environment;
        QByteArray mark;
    };
    // The sv suffix keeps the NUL bytes inside the literals: "HOME=/root\0"sv is 11 bytes long,
    // while a view built from a plain char pointer would stop after 10 and lose all that follows.
    const Case cases[] = {
        {"first", "ORVALE_RUN_ID=ab12\0HOME=/root\0"sv, "ab12"},
        {"last, its end cut off", "HOME=/root\0ORVALE_RUN_ID=ab12"sv, "ab12"},
        {"the first of two, as getenv takes it", "ORVALE_RUN_ID=one\0ORVALE_RUN_ID=two\0"sv, "one"},
        {"a longer name or a value that only holds it", "ORVALE_RUN_IDS=x\0A=ORVALE_RUN_ID=y\0"sv, ""},
        {"none", "HOME=/root\0"sv, ""},
        {"no environment (a zombie, a kernel thread)", ""sv, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunMark::find(QByteArrayView(c.environment.data(), qsizetype(c.environment.size()))),
                  c.mark);
    }
}

} // namespace
