#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/dates.h"
#include "model/query/date_range.h"

namespace tessera {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;
using Texts = std::vector<std::string>;

constexpr year_month_day kWednesday{year{2024}, month{5}, day{15}};
constexpr year_month_day kEndOfMarch{year{2024}, month{3}, day{31}};
constexpr year_month_day kJanuary{year{2024}, month{1}, day{10}};

struct PhraseCase {
    year_month_day today;
    const char* phrase;
    const char* first;
    const char* last;
};

TEST(DateRangeTest, RecognisedPhrases) {
    const PhraseCase cases[] = {
        {kWednesday, "today", "2024-05-15", "2024-05-15"},
        {kWednesday, "yesterday", "2024-05-14", "2024-05-14"},
        {kWednesday, "this week", "2024-05-13", "2024-05-19"},
        {kWednesday, "This Week", "2024-05-13", "2024-05-19"},
        {kWednesday, "  THIS WEEK\t\n", "2024-05-13", "2024-05-19"},
        {kWednesday, "last week", "2024-05-06", "2024-05-12"},
        {kWednesday, "this month", "2024-05-01", "2024-05-31"},
        {kWednesday, "last month", "2024-04-01", "2024-04-30"},
        {kWednesday, "this quarter", "2024-04-01", "2024-06-30"},
        {kWednesday, "last quarter", "2024-01-01", "2024-03-31"},
        {kWednesday, "this year", "2024-01-01", "2024-12-31"},
        {kWednesday, "last year", "2023-01-01", "2023-12-31"},
        {kWednesday, "last 7 days", "2024-05-08", "2024-05-14"},
        {kWednesday, "last 1 day", "2024-05-14", "2024-05-14"},
        {kWednesday, "last 2 weeks", "2024-05-01", "2024-05-14"},
        {kWednesday, "last 1 week", "2024-05-08", "2024-05-14"},
        {kWednesday, "last 0 days", "2024-05-15", "2024-05-14"},
        {kWednesday, "last 1 month", "2024-04-15", "2024-05-14"},
        {kWednesday, "last 14 months", "2023-03-15", "2024-05-14"},
        {kWednesday, "last 5 months", "2023-12-15", "2024-05-14"},
        {kWednesday, "last 4 months", "2024-01-15", "2024-05-14"},
        {kWednesday, "last 1 year", "2023-05-15", "2024-05-14"},
        {kWednesday, "last 3 years", "2021-05-15", "2024-05-14"},
        {kWednesday, "last  3   days", "2024-05-12", "2024-05-14"},
        {kWednesday, "Last 007 Days", "2024-05-08", "2024-05-14"},
        {kWednesday, "last\t2\u00a0weeks", "2024-05-01", "2024-05-14"},
        {kEndOfMarch, "last 1 month", "2024-02-28", "2024-03-30"},
        {kEndOfMarch, "last 1 year", "2023-03-28", "2024-03-30"},
        {kEndOfMarch, "last 12 months", "2023-03-28", "2024-03-30"},
        {kEndOfMarch, "this week", "2024-03-25", "2024-03-31"},
        {kEndOfMarch, "this quarter", "2024-01-01", "2024-03-31"},
        {kEndOfMarch, "last quarter", "2023-10-01", "2023-12-31"},
        {kEndOfMarch, "this month", "2024-03-01", "2024-03-31"},
        {kEndOfMarch, "last month", "2024-02-01", "2024-02-29"},
        {kJanuary, "last month", "2023-12-01", "2023-12-31"},
        {kJanuary, "last quarter", "2023-10-01", "2023-12-31"},
        {kJanuary, "last 1 month", "2023-12-10", "2024-01-09"},
        {kJanuary, "last 13 months", "2022-12-10", "2024-01-09"},
        {kJanuary, "this week", "2024-01-08", "2024-01-14"},
        {kJanuary, "last week", "2024-01-01", "2024-01-07"},
        {year_month_day{year{2024}, month{5}, day{13}}, "this week", "2024-05-13", "2024-05-19"},
        {year_month_day{year{2024}, month{5}, day{19}}, "this week", "2024-05-13", "2024-05-19"},
        {year_month_day{year{2024}, month{1}, day{1}}, "yesterday", "2023-12-31", "2023-12-31"},
        {year_month_day{year{2024}, month{12}, day{31}}, "this week", "2024-12-30", "2025-01-05"},
        {year_month_day{year{2024}, month{11}, day{20}}, "this quarter", "2024-10-01", "2024-12-31"},
        {year_month_day{year{2024}, month{8}, day{2}}, "last quarter", "2024-04-01", "2024-06-30"},
    };
    for (const PhraseCase& c : cases) {
        EXPECT_EQ(resolve_date_range(Texts{c.phrase}, c.today), (Texts{c.first, c.last}))
            << '[' << c.phrase << "] on " << format_date(c.today);
    }
}

TEST(DateRangeTest, UnrecognisedTextsAreHandedOnUnchanged) {
    const char* texts[] = {
        "this  week",  // fixed phrases need single spaces
        "next week",
        "last 7",
        "last days",
        "last -3 days",
        "last 3 fortnights",
        "last 3 days ago",
        "in the last 3 days",
        "last 1.5 months",
        "last ٣ days",  // an Arabic-Indic digit is a digit to the pattern, not a count
        "2024-01-01",
        "",
        "   ",
        // Counts the calendar cannot reach, or that do not fit 64 bits.
        "last 99999999999999999999 days",
        "last 9223372036854775807 days",
        "last 9223372036854775807 weeks",
        "last 9223372036854775807 months",
        "last 9223372036854775807 years",
        "last 2635249153387078803 weeks",  // 7 times this wraps a 64-bit count to 5
        "last 1537228672809129302 years",  // 12 times this wraps a 64-bit count to 8
        "last 739021 days",                // the day before 0001-01-01
        "last 24281 months",               // December of year 0
        "last 2024 years",
    };
    for (const char* text : texts) {
        const auto original = std::optional<Texts>(Texts{text});
        EXPECT_EQ(resolve_date_range(original, kWednesday), original) << '[' << text << ']';
    }
}

TEST(DateRangeTest, CountsUpToTheStartOfTheCalendar) {
    EXPECT_EQ(resolve_date_range(Texts{"last 739020 days"}, kWednesday), (Texts{"0001-01-01", "2024-05-14"}));
    EXPECT_EQ(resolve_date_range(Texts{"last 24280 months"}, kWednesday), (Texts{"0001-01-15", "2024-05-14"}));
    EXPECT_EQ(resolve_date_range(Texts{"last 2023 years"}, kWednesday), (Texts{"0001-05-15", "2024-05-14"}));
}

TEST(DateRangeTest, PhrasesThatLeaveTheCalendarAreHandedOnUnchanged) {
    const year_month_day first_day{year{1}, month{1}, day{1}};
    const year_month_day last_day{year{9999}, month{12}, day{31}};
    struct Case {
        year_month_day today;
        const char* phrase;
    };
    const Case cases[] = {{first_day, "yesterday"}, {first_day, "last month"},  {first_day, "last year"},
                          {first_day, "last week"}, {first_day, "last quarter"}, {first_day, "last 0 days"},
                          {last_day, "this week"}};
    for (const Case& c : cases) {
        const auto original = std::optional<Texts>(Texts{c.phrase});
        EXPECT_EQ(resolve_date_range(original, c.today), original) << c.phrase;
    }
    EXPECT_EQ(resolve_date_range(Texts{"today"}, first_day), (Texts{"0001-01-01", "0001-01-01"}));
    EXPECT_EQ(resolve_date_range(Texts{"this year"}, last_day), (Texts{"9999-01-01", "9999-12-31"}));
}

TEST(DateRangeTest, OnlyASingleTextIsResolved) {
    EXPECT_EQ(resolve_date_range(std::nullopt, kWednesday), std::nullopt);
    const std::optional<Texts> lists[] = {Texts{}, Texts{"2024-01-01", "2024-01-31"}, Texts{"today", "yesterday"},
                                          Texts{"2024-1-1", "garbage"}, Texts{"today", "today", "today"}};
    for (const auto& list : lists) EXPECT_EQ(resolve_date_range(list, kWednesday), list);
}

TEST(DateRangeTest, UnrecognisedTextKeepsItsSpaces) {
    EXPECT_EQ(resolve_date_range(Texts{"  Next Week "}, kWednesday), (Texts{"  Next Week "}));
}

TEST(DateRangeTest, TodayVersionReadsTheLocalDate) {
    const auto today = format_date(today_local());
    EXPECT_EQ(resolve_date_range_today(Texts{"today"}), (Texts{today, today}));
    EXPECT_EQ(resolve_date_range_today(std::nullopt), std::nullopt);
    EXPECT_EQ(resolve_date_range_today(Texts{"next week"}), (Texts{"next week"}));
}

TEST(ParseDateTest, ReadsTheFirstTenBytes) {
    struct Case {
        const char* text;
        year_month_day expected;
    };
    const Case cases[] = {
        {"2024-03-15", year{2024} / 3 / 15},
        {"2024-03-15T10:00:00", year{2024} / 3 / 15},
        {"2024-03-15 extra", year{2024} / 3 / 15},
        {"2024-02-29", year{2024} / 2 / 29},
        {"2024-01-01x", year{2024} / 1 / 1},
        {"2024-01-01é", year{2024} / 1 / 1},
        {"2024-3-5", year{2024} / 3 / 5},
        {"0001-01-01", year{1} / 1 / 1},
        {"9999-12-31", year{9999} / 12 / 31},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_date(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ParseDateTest, RejectsAnythingElseNamingTheWholeText) {
    const char* texts[] = {
        "2024-02-30",
        "2023-02-29",
        "2024-13-01",
        "2024-00-10",
        "2024-04-31",
        "2024-01-00",
        "24-01-01",
        "+2024-01-01",
        "-024-01-01",
        "2024/01/01",
        "2024-01-1x",
        "0000-01-01",
        "",
        "today",
        " 2024-01-01",
        "2024-1-1 extra",
        "2024-01-0é",
        "2024-01-é1",
        "２０２４-01-01",
    };
    for (const char* text : texts) {
        const auto parsed = parse_date(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), std::string("invalid date '") + text + "': expected YYYY-MM-DD");
    }
}

TEST(DatesTest, FormatPadsTheYear) {
    EXPECT_EQ(format_date(year{2024} / 1 / 5), "2024-01-05");
    EXPECT_EQ(format_date(year{7} / 12 / 31), "0007-12-31");
}

TEST(DatesTest, AddMonthsClampsTheDay) {
    struct Case {
        year_month_day date;
        std::int64_t months;
        std::optional<year_month_day> expected;
    };
    const Case cases[] = {
        {year{2024} / 1 / 31, 1, year{2024} / 2 / 29},
        {year{2023} / 1 / 31, 1, year{2023} / 2 / 28},
        {year{2024} / 3 / 31, -1, year{2024} / 2 / 29},
        {year{2024} / 5 / 31, -12, year{2023} / 5 / 31},
        {year{2024} / 12 / 15, 1, year{2025} / 1 / 15},
        {year{2024} / 1 / 15, -13, year{2022} / 12 / 15},
        {year{2024} / 8 / 31, 0, year{2024} / 8 / 31},
        {year{9999} / 12 / 1, 1, std::nullopt},
        {year{1} / 1 / 1, -1, std::nullopt},
        {year{2024} / 1 / 1, INT64_MAX, std::nullopt},
        {year{2024} / 1 / 1, INT64_MIN, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(add_months_clamped(c.date, c.months), c.expected) << format_date(c.date);
}

TEST(DatesTest, AddDaysStaysInTheCalendar) {
    EXPECT_EQ(add_days(year{2024} / 2 / 28, 2), year{2024} / 3 / 1);
    EXPECT_EQ(add_days(year{2024} / 1 / 1, -1), year{2023} / 12 / 31);
    EXPECT_EQ(add_days(year{9999} / 12 / 31, 1), std::nullopt);
    EXPECT_EQ(add_days(year{1} / 1 / 1, -1), std::nullopt);
    EXPECT_EQ(add_days(year{2024} / 1 / 1, INT64_MAX), std::nullopt);
    EXPECT_EQ(add_days(year{2024} / 1 / 1, INT64_MIN), std::nullopt);
    EXPECT_EQ(add_days(year{2024} / 2 / 30, 0), std::nullopt);
}

}  // namespace
}  // namespace tessera
