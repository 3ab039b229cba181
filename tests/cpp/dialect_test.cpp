#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/dialect.h"

namespace tessera {
namespace {

TEST(DialectNameTest, EveryAcceptedNameInAnyCase) {
    struct Case {
        const char* name;
        Dialect dialect;
    };
    const Case cases[] = {
        {"postgres", Dialect::Postgres},      {"postgresql", Dialect::Postgres},   {"pg", Dialect::Postgres},
        {"PostgreSQL", Dialect::Postgres},    {"PG", Dialect::Postgres},           {"mysql", Dialect::MySql},
        {"MySQL", Dialect::MySql},            {"bigquery", Dialect::BigQuery},     {"bq", Dialect::BigQuery},
        {"BQ", Dialect::BigQuery},            {"snowflake", Dialect::Snowflake},   {"sf", Dialect::Snowflake},
        {"duckdb", Dialect::DuckDb},          {"duck", Dialect::DuckDb},           {"motherduck", Dialect::DuckDb},
        {"gsheets", Dialect::DuckDb},         {"kestrel", Dialect::DuckDb},        {"kestrel_managed", Dialect::DuckDb},
        {"KESTREL_Managed", Dialect::DuckDb}, {"clickhouse", Dialect::ClickHouse}, {"ch", Dialect::ClickHouse},
        {"databricks", Dialect::Databricks},  {"redshift", Dialect::Redshift},     {"rs", Dialect::Redshift},
        {"sqlite", Dialect::Sqlite},          {"SQLite", Dialect::Sqlite},         {"domo", Dialect::Domo},
        {"presto", Dialect::Presto},          {"trino", Dialect::Presto},          {"Trino", Dialect::Presto},
    };
    for (const Case& c : cases) EXPECT_EQ(dialect_from_name(c.name), c.dialect) << c.name;
}

TEST(DialectNameTest, OtherNamesAreRejected) {
    // No trimming, no prefixes, no look-alike letters.
    const char* names[] = {" postgres", "postgres ", "postgre", "", "postgres\n", "duck db", "kestrel-managed",
                           "sqlite3", "ｐｇ", "mssql"};
    for (const char* name : names) EXPECT_EQ(dialect_from_name(name), std::nullopt) << '[' << name << ']';
}

// One row per dialect: every fragment for fixed inputs.
struct FragmentRow {
    Dialect dialect;
    const char* quoted_orders;
    const char* first_three_placeholders;  // joined by spaces
    const char* truncate_month;
    const char* convert_time_zone;
    const char* add_three_months;
    const char* add_seven_days;
    const char* cast_to_date;
    const char* date_literal;
    const char* approx_count_distinct;
    const char* null_safe_equals;
    const char* stddev;
};

const FragmentRow kFragmentRows[] = {
    {Dialect::Postgres, R"("orders")", "$1 $2 $3", "date_trunc('month', x)",
     "(x::timestamptz AT TIME ZONE 'Europe/Paris')", "CAST((x + INTERVAL '3 month') AS DATE)",
     "CAST((x + INTERVAL '7 day') AS DATE)", "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)", "COUNT(DISTINCT x)",
     "a IS NOT DISTINCT FROM b", "STDDEV_POP"},
    {Dialect::MySql, "`orders`", "? ? ?", "DATE_FORMAT(x, '%Y-%m-01')", "CONVERT_TZ(x, 'UTC', 'Europe/Paris')",
     "DATE_ADD(x, INTERVAL 3 MONTH)", "DATE_ADD(x, INTERVAL 7 DAY)", "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)",
     "COUNT(DISTINCT x)", "a <=> b", "STDDEV"},
    {Dialect::BigQuery, "`orders`", "@p0 @p1 @p2", "TIMESTAMP_TRUNC(x, MONTH)", "DATETIME(x, 'Europe/Paris')",
     "DATE_ADD(x, INTERVAL 3 MONTH)", "DATE_ADD(x, INTERVAL 7 DAY)", "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)",
     "APPROX_COUNT_DISTINCT(x)", "a IS NOT DISTINCT FROM b", "STDDEV_POP"},
    {Dialect::Snowflake, R"("ORDERS")", "? ? ?", "DATE_TRUNC('month', x)",
     "CONVERT_TIMEZONE('UTC', 'Europe/Paris', x::TIMESTAMP_NTZ)", "DATEADD(month, 3, x)", "DATEADD(day, 7, x)",
     "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)", "APPROX_COUNT_DISTINCT(x)", "a IS NOT DISTINCT FROM b",
     "STDDEV_POP"},
    {Dialect::DuckDb, R"("orders")", "$1 $2 $3", "date_trunc('month', x)", "timezone('Europe/Paris', x::TIMESTAMPTZ)",
     "CAST((x + INTERVAL '3 month') AS DATE)", "CAST((x + INTERVAL '7 day') AS DATE)", "CAST(x AS DATE)",
     "CAST('2024-01-31' AS DATE)", "COUNT(DISTINCT x)", "a IS NOT DISTINCT FROM b", "STDDEV_POP"},
    {Dialect::ClickHouse, R"("orders")", "{p1:String} {p2:String} {p3:String}", "toStartOfMonth(x)", "toTimeZone(x, 'Europe/Paris')",
     "addMonths(x, 3)", "addDays(x, 7)", "toDate(x)", "toDate('2024-01-31')", "uniqHLL12(x)",
     "(a = b OR (a IS NULL AND b IS NULL))", "stddevPop"},
    {Dialect::Databricks, "`orders`", "? ? ?", "date_trunc('month', x)", "from_utc_timestamp(x, 'Europe/Paris')",
     "add_months(x, 3)", "date_add(x, 7)", "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)", "APPROX_COUNT_DISTINCT(x)",
     "a <=> b", "STDDEV_POP"},
    {Dialect::Redshift, R"("orders")", "$1 $2 $3", "date_trunc('month', x)",
     "(x::timestamptz AT TIME ZONE 'Europe/Paris')", "CAST((x + INTERVAL '3 month') AS DATE)",
     "CAST((x + INTERVAL '7 day') AS DATE)", "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)",
     "APPROXIMATE COUNT(DISTINCT x)", "(a = b OR (a IS NULL AND b IS NULL))", "STDDEV_POP"},
    {Dialect::Sqlite, R"("orders")", "? ? ?", "date(x, 'start of month')", "x", "date(x, '+3 months')",
     "date(x, '+7 days')", "date(x)", "date('2024-01-31')", "COUNT(DISTINCT x)", "a IS b",
     "STDDEV_POP"},
    {Dialect::Domo, "`orders`", "? ? ?", "DATE_FORMAT(x, '%Y-%m-01')", "CONVERT_TZ(x, 'UTC', 'Europe/Paris')",
     "DATE_ADD(x, INTERVAL 3 MONTH)",
     "DATE_ADD(x, INTERVAL 7 DAY)", "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)", "COUNT(DISTINCT x)",
     "(a = b OR (a IS NULL AND b IS NULL))", "STDDEV_POP"},
    {Dialect::Presto, R"("orders")", "? ? ?", "DATE_TRUNC('month', x)", "(x AT TIME ZONE 'Europe/Paris')",
     "date_add('month', 3, x)", "date_add('day', 7, x)", "CAST(x AS DATE)", "CAST('2024-01-31' AS DATE)",
     "APPROX_COUNT_DISTINCT(x)", "a IS NOT DISTINCT FROM b", "STDDEV_POP"},
};

TEST(DialectFragmentTest, TableCoversEveryDialect) {
    ASSERT_EQ(std::size(kFragmentRows), std::size(kAllDialects));
    for (std::size_t i = 0; i < std::size(kAllDialects); ++i) EXPECT_EQ(kFragmentRows[i].dialect, kAllDialects[i]);
}

TEST(DialectFragmentTest, EveryFragmentOfEveryDialect) {
    for (const FragmentRow& r : kFragmentRows) {
        SCOPED_TRACE(static_cast<int>(r.dialect));
        const Dialect d = r.dialect;
        EXPECT_EQ(quote_identifier(d, "orders"), r.quoted_orders);

        std::vector<std::string> params;
        const std::string p0 = bind_param(d, "a", params);
        const std::string p1 = bind_param(d, "b", params);
        const std::string p2 = bind_param(d, "c", params);
        EXPECT_EQ(p0 + " " + p1 + " " + p2, r.first_three_placeholders);
        EXPECT_EQ(params, (std::vector<std::string>{"a", "b", "c"}));

        EXPECT_EQ(truncate_time(d, "month", "x"), r.truncate_month);
        EXPECT_EQ(convert_time_zone(d, "x", "Europe/Paris"), r.convert_time_zone);
        EXPECT_EQ(add_interval(d, "x", 3, "month"), r.add_three_months);
        EXPECT_EQ(add_interval(d, "x", 7, "day"), r.add_seven_days);
        EXPECT_EQ(cast_to_date(d, "x"), r.cast_to_date);
        EXPECT_EQ(date_literal(d, "2024-01-31"), r.date_literal);
        EXPECT_EQ(approx_count_distinct(d, "x"), r.approx_count_distinct);
        EXPECT_EQ(null_safe_equals(d, "a", "b"), r.null_safe_equals);
        EXPECT_EQ(stddev_function(d), r.stddev);
    }
}

TEST(DialectFragmentTest, OrderTermsPutNullsLastWhereTheEngineWouldNot) {
    struct Case {
        Dialect dialect;
        const char* asc;
        const char* desc;
    };
    // `x` names the result column, `v` is its value (read where a name could be shadowed).
    const Case cases[] = {
        {Dialect::Postgres, "x ASC", "x DESC NULLS LAST"},   {Dialect::MySql, "v IS NULL, x ASC", "x DESC"},
        {Dialect::BigQuery, "x ASC NULLS LAST", "x DESC"},   {Dialect::Snowflake, "x ASC", "x DESC NULLS LAST"},
        {Dialect::DuckDb, "x ASC", "x DESC"},                {Dialect::ClickHouse, "x ASC", "x DESC"},
        {Dialect::Databricks, "x ASC NULLS LAST", "x DESC"}, {Dialect::Redshift, "x ASC", "x DESC NULLS LAST"},
        {Dialect::Sqlite, "x ASC NULLS LAST", "x DESC"},     {Dialect::Domo, "v IS NULL, x ASC", "x DESC"},
        {Dialect::Presto, "x ASC", "x DESC"},
    };
    ASSERT_EQ(std::size(cases), std::size(kAllDialects));
    for (const Case& c : cases) {
        EXPECT_EQ(order_term(c.dialect, "x", "v", false), c.asc) << dialect_display_name(c.dialect);
        EXPECT_EQ(order_term(c.dialect, "x", "v", true), c.desc) << dialect_display_name(c.dialect);
    }
}

TEST(DialectFragmentTest, StandardDeviationOverAWindow) {
    EXPECT_EQ(stddev_over(Dialect::Postgres, "x", ""), "STDDEV_POP(x) OVER ()");
    EXPECT_EQ(stddev_over(Dialect::ClickHouse, "x", "PARTITION BY p"), "stddevPop(x) OVER (PARTITION BY p)");
    EXPECT_EQ(stddev_over(Dialect::Sqlite, "x", "PARTITION BY p"),
              "sqrt(MAX(AVG((x) * (x)) OVER (PARTITION BY p) - AVG(x) OVER (PARTITION BY p) * AVG(x) OVER "
              "(PARTITION BY p), 0))");
}

TEST(DialectFragmentTest, QuotingEscapesItsOwnQuoteCharacter) {
    struct Case {
        Dialect dialect;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {Dialect::Postgres, R"(a"b)", R"("a""b")"},
        {Dialect::Postgres, "a`b", R"("a`b")"},
        {Dialect::Postgres, R"("")", R"("""""")"},
        {Dialect::Postgres, " padded ", R"(" padded ")"},
        {Dialect::Postgres, "", R"("")"},
        {Dialect::Redshift, R"(x"y)", R"("x""y")"},
        {Dialect::MySql, "a`b", "`a``b`"},
        {Dialect::MySql, R"(a"b)", R"(`a"b`)"},
        {Dialect::Databricks, "``", "``````"},
        {Dialect::Domo, "a`b", "`a``b`"},
        {Dialect::BigQuery, "a`b", R"(`a\`b`)"},
        {Dialect::BigQuery, R"(a\b)", R"(`a\b`)"},
        {Dialect::Snowflake, "orders", R"("ORDERS")"},
        {Dialect::Snowflake, R"(my"col)", R"("MY""COL")"},
        {Dialect::Snowflake, "straße", R"("STRASSE")"},
        {Dialect::Presto, "Mixed Case", R"("Mixed Case")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_identifier(c.dialect, c.name), c.expected) << c.name;
}

TEST(DialectFragmentTest, PlaceholdersCountTheValuesAlreadyBound) {
    struct Case {
        Dialect dialect;
        const char* expected;
    };
    const Case cases[] = {{Dialect::Postgres, "$3"}, {Dialect::DuckDb, "$3"},   {Dialect::ClickHouse, "{p3:String}"},
                          {Dialect::Redshift, "$3"}, {Dialect::BigQuery, "@p2"}, {Dialect::MySql, "?"},
                          {Dialect::Snowflake, "?"}, {Dialect::Sqlite, "?"},     {Dialect::Presto, "?"}};
    for (const Case& c : cases) {
        std::vector<std::string> params{"earlier", "values"};
        EXPECT_EQ(bind_param(c.dialect, "2024-01-01", params), c.expected);
        EXPECT_EQ(params, (std::vector<std::string>{"earlier", "values", "2024-01-01"}));
    }
}

TEST(DialectFragmentTest, TruncationByGranularity) {
    struct Case {
        Dialect dialect;
        const char* granularity;
        const char* expected;
    };
    const Case cases[] = {
        {Dialect::MySql, "year", "DATE_FORMAT(x, '%Y-01-01')"},
        {Dialect::MySql, "quarter", "DATE_FORMAT(DATE_SUB(x, INTERVAL (MONTH(x) - 1) % 3 MONTH), '%Y-%m-01')"},
        {Dialect::MySql, "month", "DATE_FORMAT(x, '%Y-%m-01')"},
        {Dialect::MySql, "week", "DATE(DATE_SUB(x, INTERVAL WEEKDAY(x) DAY))"},
        {Dialect::MySql, "day", "DATE(x)"},
        {Dialect::MySql, "hour", "DATE_FORMAT(x, '%Y-%m-%d %H:00:00')"},
        {Dialect::MySql, "minute", "DATE_FORMAT(x, '%Y-%m-%d %H:%i:00')"},
        {Dialect::MySql, "second", "DATE_FORMAT(x, '%Y-%m-%d %H:%i:%s')"},
        {Dialect::MySql, "fortnight", "DATE(x)"},
        {Dialect::MySql, "Month", "DATE(x)"},
        {Dialect::Domo, "quarter", "DATE_FORMAT(DATE_SUB(x, INTERVAL (MONTH(x) - 1) % 3 MONTH), '%Y-%m-01')"},
        {Dialect::Domo, "week", "DATE(DATE_SUB(x, INTERVAL WEEKDAY(x) DAY))"},
        {Dialect::BigQuery, "week", "TIMESTAMP_TRUNC(x, ISOWEEK)"},
        {Dialect::Domo, "fortnight", "DATE(x)"},
        {Dialect::ClickHouse, "year", "toStartOfYear(x)"},
        {Dialect::ClickHouse, "quarter", "toStartOfQuarter(x)"},
        {Dialect::ClickHouse, "month", "toStartOfMonth(x)"},
        {Dialect::ClickHouse, "week", "toMonday(x)"},
        {Dialect::ClickHouse, "day", "toDate(x)"},
        {Dialect::ClickHouse, "hour", "toStartOfHour(x)"},
        {Dialect::ClickHouse, "minute", "toStartOfMinute(x)"},
        {Dialect::ClickHouse, "second", "toStartOfInterval(x, INTERVAL 1 SECOND)"},
        {Dialect::ClickHouse, "fortnight", "toDate(x)"},
        {Dialect::ClickHouse, "YEAR", "toDate(x)"},
        {Dialect::Sqlite, "year", "date(x, 'start of year')"},
        {Dialect::Sqlite, "quarter",
         "date(x, 'start of month', '-' || ((CAST(strftime('%m', x) AS INTEGER) - 1) % 3) || ' months')"},
        {Dialect::Sqlite, "month", "date(x, 'start of month')"},
        {Dialect::Sqlite, "week", "date(x, '-6 days', 'weekday 1')"},
        {Dialect::Sqlite, "day", "date(x)"},
        {Dialect::Sqlite, "hour", "strftime('%Y-%m-%d %H:00:00', x)"},
        {Dialect::Sqlite, "minute", "strftime('%Y-%m-%d %H:%M:00', x)"},
        {Dialect::Sqlite, "second", "strftime('%Y-%m-%d %H:%M:%S', x)"},
        {Dialect::Sqlite, "fortnight", "date(x)"},
        // The others insert the granularity as given, without any check.
        {Dialect::Postgres, "fortnight", "date_trunc('fortnight', x)"},
        {Dialect::Postgres, "week", "date_trunc('week', x)"},
        {Dialect::DuckDb, "quarter", "date_trunc('quarter', x)"},
        {Dialect::Databricks, "Hour", "date_trunc('Hour', x)"},
        {Dialect::Redshift, "fortnight", "date_trunc('fortnight', x)"},
        {Dialect::Snowflake, "fortnight", "DATE_TRUNC('fortnight', x)"},
        {Dialect::Presto, "week", "DATE_TRUNC('week', x)"},
        {Dialect::BigQuery, "fortnight", "TIMESTAMP_TRUNC(x, FORTNIGHT)"},
        {Dialect::BigQuery, "iso_week", "TIMESTAMP_TRUNC(x, ISO_WEEK)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncate_time(c.dialect, c.granularity, "x"), c.expected)
            << static_cast<int>(c.dialect) << ' ' << c.granularity;
    }
}

TEST(DialectFragmentTest, FragmentsInsertPiecesVerbatim) {
    // Braces and percent signs in the pieces are text, never template fields.
    EXPECT_EQ(truncate_time(Dialect::MySql, "month", "{col}"), "DATE_FORMAT({col}, '%Y-%m-01')");
    EXPECT_EQ(truncate_time(Dialect::Postgres, "{g}", "t.\"a%b\""), "date_trunc('{g}', t.\"a%b\")");
    EXPECT_EQ(convert_time_zone(Dialect::Postgres, "{tz}", "{expr}"), "({tz}::timestamptz AT TIME ZONE '{expr}')");
    EXPECT_EQ(null_safe_equals(Dialect::ClickHouse, "{b}", "{a}"), "({b} = {a} OR ({b} IS NULL AND {a} IS NULL))");
    EXPECT_EQ(date_literal(Dialect::ClickHouse, "not a date"), "toDate('not a date')");
}

TEST(DialectFragmentTest, IntervalCountsKeepTheirSignAndWidth) {
    EXPECT_EQ(add_interval(Dialect::Postgres, "x", 0, "day"), "CAST((x + INTERVAL '0 day') AS DATE)");
    EXPECT_EQ(add_interval(Dialect::MySql, "x", -2, "month"), "DATE_ADD(x, INTERVAL -2 MONTH)");
    EXPECT_EQ(add_interval(Dialect::ClickHouse, "x", 9223372036854775807, "day"),
              "addDays(x, 9223372036854775807)");
    // Only "month" picks the month form; any other unit takes the day form.
    EXPECT_EQ(add_interval(Dialect::Databricks, "x", 2, "week"), "date_add(x, 2)");
}

}  // namespace
}  // namespace tessera
