#include <gtest/gtest.h>

#include "model/records/interval.h"

namespace tessera {
namespace {

TEST(IntervalTest, ParsesCountAndUnit) {
    struct Case {
        const char* text;
        Interval expected;
    };
    const Case cases[] = {
        {"1 year", {1, IntervalUnit::Year}},
        {"3 months", {3, IntervalUnit::Month}},
        {"2 Quarters", {2, IntervalUnit::Quarter}},
        {"  7\t DAYS  ", {7, IntervalUnit::Day}},
        {"0 week", {0, IntervalUnit::Week}},
        {"+4 weeks", {4, IntervalUnit::Week}},
        {"-0 day", {0, IntervalUnit::Day}},
        {"9223372036854775807 day", {9223372036854775807, IntervalUnit::Day}},
        {"1\u00a0year", {1, IntervalUnit::Year}},  // no-break space separates words too
    };
    for (const Case& c : cases) {
        auto parsed = parse_interval(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(IntervalTest, RejectsMalformedTextWithReason) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "invalid interval '': expected \"<int> <unit>\" (e.g. \"1 year\")"},
        {"year", "invalid interval 'year': expected \"<int> <unit>\" (e.g. \"1 year\")"},
        {"1 calendar year", "invalid interval '1 calendar year': expected \"<int> <unit>\" (e.g. \"1 year\")"},
        {"one year", "invalid interval count 'one' in 'one year'"},
        {"1.5 years", "invalid interval count '1.5' in '1.5 years'"},
        {"+-1 year", "invalid interval count '+-1' in '+-1 year'"},
        {"- year", "invalid interval count '-' in '- year'"},
        {"9223372036854775808 days", "invalid interval count '9223372036854775808' in '9223372036854775808 days'"},
        {"-1 year", "interval count must be non-negative, got '-1 year'"},
        {"-9223372036854775808 day", "interval count must be non-negative, got '-9223372036854775808 day'"},
        {"1 fortnight", "unknown interval unit 'fortnight' in '1 fortnight'"},
        {"1 yearss", "unknown interval unit 'yearss' in '1 yearss'"},
        {"1 s", "unknown interval unit 's' in '1 s'"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_interval(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.message);
    }
}

TEST(IntervalTest, UnitWordIsTrimmedLowerCasedAndLosesOneTrailingS) {
    EXPECT_EQ(parse_interval_unit(" Months "), IntervalUnit::Month);
    EXPECT_EQ(parse_interval_unit("QUARTER"), IntervalUnit::Quarter);
    EXPECT_EQ(parse_interval_unit("days"), IntervalUnit::Day);
    EXPECT_EQ(parse_interval_unit("dayss"), std::nullopt);
    EXPECT_EQ(parse_interval_unit("hour"), std::nullopt);
    EXPECT_EQ(parse_interval_unit(""), std::nullopt);
}

TEST(IntervalTest, ConvertsToMonthsOrDays) {
    struct Case {
        Interval interval;
        const char* name;
        std::optional<std::int64_t> months;
        std::optional<std::int64_t> days;
    };
    const Case cases[] = {
        {{2, IntervalUnit::Day}, "day", std::nullopt, 2},
        {{2, IntervalUnit::Week}, "week", std::nullopt, 14},
        {{2, IntervalUnit::Month}, "month", 2, std::nullopt},
        {{2, IntervalUnit::Quarter}, "quarter", 6, std::nullopt},
        {{2, IntervalUnit::Year}, "year", 24, std::nullopt},
        {{9223372036854775807, IntervalUnit::Year}, "year", std::nullopt, std::nullopt},
        {{9223372036854775807, IntervalUnit::Week}, "week", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interval_unit_name(c.interval.unit), c.name);
        EXPECT_EQ(interval_months(c.interval), c.months) << c.name;
        EXPECT_EQ(interval_days(c.interval), c.days) << c.name;
    }
}

}  // namespace
}  // namespace tessera
