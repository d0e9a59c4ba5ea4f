#include "utils/date_time.h"
#include "utils/error.h"

#include <gtest/gtest.h>

using orvale::DateTime;

TEST(DateTimeTest, placeholder) { EXPECT_EQ(DateTime(2025, 1, 31, 9).toIsoString(), QStringLiteral("2025-01-31T09:00:00.000")); }
