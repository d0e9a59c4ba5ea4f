#include "views/widgets/cron_input_field.h"

#include <gtest/gtest.h>

#include <ostream>

using orvale::CronInputField;

static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

TEST(CronInputFieldTest, toReadableCronShowsTheSimpleReadingOrTheExpressionAsGiven) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\n", ""},
        {"0 9 * * 1,3,5", "毎週(月,水,金) 09:00"},
        {"  30 9 * * *  ", "毎日 09:30"},
        {"0 9 * * 1-5", "0 9 * * 1-5"},
        {" 0  9 * * 1-5 ", " 0  9 * * 1-5 "},
        {"0 0 9 * * *", "0 0 9 * * *"},
    };
    for (const auto& [expression, shown] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(CronInputField::toReadableCron(QString::fromUtf8(expression)), QString::fromUtf8(shown));
    }
}

} // namespace
