// Every dialect difference of the compiler lives in the table below: one row per dialect,
// an unset cell falls back to the default row. Cells are text templates with named fields
// ({col}, {expr}, {g}, {G}, {tz}, {n}, {unit}, {UNIT}, {a}, {b}, {window}, {value}); the functions at
// the end only pick a row and fill in the fields.
#include "sql/dialect.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "base/unicode.h"

namespace tessera {

namespace {

// The two backtick styles differ only in how a backtick inside the name is written: doubled, or
// after a backslash. UpperDoubleQuotes also changes the name itself to upper case before quoting
// it.
enum class QuoteStyle { DoubleQuotes, UpperDoubleQuotes, BackticksDoubled, BackticksBackslash };

// ClickHouse binds query parameters by name and type; values are always texts.
enum class Placeholder { DollarFromOne, AtPFromZero, QuestionMark, NamedStringFromOne };

// A truncation template for one granularity text (compared exactly).
struct GranularityTemplate {
    std::string_view granularity;
    std::string_view text;
};

// Templates chosen by granularity, with `otherwise` for any text not listed.
struct Truncation {
    // May be empty, as in the default row; every granularity then takes `otherwise`. The span does
    // not own its templates, so they must live as long as the table.
    std::span<const GranularityTemplate> by_granularity;
    std::string_view otherwise;
};

// Interval templates with {expr}, {n}, {unit} and {UNIT}; `through_cast_to_date` wraps the
// result in the dialect's cast_to_date.
struct Interval {
    // Taken only when the unit is exactly "month"; every other unit takes `other`. Most engines
    // name the unit in the text and hold the same template twice, while ClickHouse and Databricks
    // add months and days with different functions.
    std::string_view month;
    std::string_view other;
    // Set only in the default row: PostgreSQL yields a timestamp for a date plus an interval, and
    // the cast brings it back to a date.
    bool through_cast_to_date = false;
};

// The continuous percentile interpolates between the two middle values: the median of 1, 2, 4 and
// 10 is 3, halfway between 2 and 4.
constexpr std::string_view kPercentileCont = "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY {expr})";

// A term of a query's `order`, one template per direction: {col} is the result column's name,
// {value} an expression of its value that no column of the FROM clause can shadow. NULLs come
// last in both directions, and a term says so only where the engine would put them first
// (DuckDB, ClickHouse and Presto put them last either way: the default writes the direction alone).
struct OrderTerm {
    std::string_view asc = "{col} ASC";
    std::string_view desc = "{col} DESC";
};

// Engines where NULL sorts as the largest value: descending would start with NULLs.
constexpr OrderTerm kNullsLargest{.desc = "{col} DESC NULLS LAST"};
// Engines where NULL sorts as the smallest value: ascending would start with NULLs.
constexpr OrderTerm kNullsSmallest{.asc = "{col} ASC NULLS LAST"};
// The same without NULLS LAST in the grammar (MySQL): rows with a NULL sort after the others. A
// name inside an expression means a FROM column before a result column there, so the test reads
// the value itself.
constexpr OrderTerm kNullsSmallestNoNullsLast{.asc = "{value} IS NULL, {col} ASC"};

// Cells with an initializer may be left out of a row. Those without one have to be set in every
// row, because an omitted text would silently be empty. Rows name their cells in designated
// initializers, which must follow the order of declaration here.
struct DialectRow {
    Dialect dialect;
    std::string_view display_name;
    QuoteStyle quote = QuoteStyle::DoubleQuotes;
    Placeholder placeholder;
    std::optional<Truncation> truncate_time = std::nullopt;
    std::optional<std::string_view> convert_time_zone = std::nullopt;
    std::optional<Interval> add_interval = std::nullopt;
    std::optional<std::string_view> cast_to_date = std::nullopt;
    std::string_view approx_count_distinct;
    std::string_view null_safe_equals;
    std::string_view stddev_function;
    std::string_view union_distinct = "UNION";
    std::string_view numeric_operand = "{p}";
    // Starts with a line break when set, so that it can be put straight after the last clause of a
    // statement.
    std::string_view join_settings = "";
    bool groups_by_correlated_subqueries = true;
    // A row that leaves this out gets the standard percentile. std::nullopt has to be written in
    // the row and means that there is no median, not that a default applies.
    std::optional<std::string_view> median = kPercentileCont;
    std::string_view stddev_over = "{fn}({expr}) OVER ({window})";
    OrderTerm order_term = {};
};

struct Defaults {
    Truncation truncate_time;
    std::string_view convert_time_zone;
    Interval add_interval;
    std::string_view cast_to_date;
};

// Weeks start on Monday on every dialect: WEEKDAY is 0 on Monday.
constexpr GranularityTemplate kMySqlTruncation[] = {
    {"year", "DATE_FORMAT({col}, '%Y-01-01')"},
    {"quarter", "DATE_FORMAT(DATE_SUB({col}, INTERVAL (MONTH({col}) - 1) % 3 MONTH), '%Y-%m-01')"},
    {"month", "DATE_FORMAT({col}, '%Y-%m-01')"},
    {"week", "DATE(DATE_SUB({col}, INTERVAL WEEKDAY({col}) DAY))"},
    {"hour", "DATE_FORMAT({col}, '%Y-%m-%d %H:00:00')"},
    {"minute", "DATE_FORMAT({col}, '%Y-%m-%d %H:%i:00')"},
    {"second", "DATE_FORMAT({col}, '%Y-%m-%d %H:%i:%s')"},
};

// BigQuery's WEEK starts on Sunday; ISOWEEK on Monday.
constexpr GranularityTemplate kBigQueryTruncation[] = {{"week", "TIMESTAMP_TRUNC({col}, ISOWEEK)"}};

// toMonday keeps weeks starting on Monday, where toStartOfWeek would start them on Sunday unless
// given a mode.
constexpr GranularityTemplate kClickHouseTruncation[] = {
    {"year", "toStartOfYear({col})"},     {"quarter", "toStartOfQuarter({col})"},
    {"month", "toStartOfMonth({col})"},   {"week", "toMonday({col})"},
    {"day", "toDate({col})"},             {"hour", "toStartOfHour({col})"},
    {"minute", "toStartOfMinute({col})"}, {"second", "toStartOfInterval({col}, INTERVAL 1 SECOND)"},
};

// SQLite has no date_trunc; its date functions do the bucketing. Weeks start on Monday:
// six days back, then forward to the next Monday (the same day when it is one).
constexpr GranularityTemplate kSqliteTruncation[] = {
    {"year", "date({col}, 'start of year')"},
    {"quarter",
     "date({col}, 'start of month', '-' || ((CAST(strftime('%m', {col}) AS INTEGER) - 1) % 3) || ' months')"},
    {"month", "date({col}, 'start of month')"},
    {"week", "date({col}, '-6 days', 'weekday 1')"},
    {"day", "date({col})"},
    {"hour", "strftime('%Y-%m-%d %H:00:00', {col})"},
    {"minute", "strftime('%Y-%m-%d %H:%M:00', {col})"},
    {"second", "strftime('%Y-%m-%d %H:%M:%S', {col})"},
};

// The table has no "day" entry because DATE({col}) already cuts to the day. For a quarter it first
// steps back to the opening month: 2024-05-31 has (5 - 1) % 3 = 1, one month back is 2024-04-30,
// and the format writes 2024-04-01.
constexpr Truncation kMySqlTruncate{kMySqlTruncation, "DATE({col})"};
constexpr Truncation kUpperDateTrunc{{}, "DATE_TRUNC('{g}', {col})"};
constexpr Interval kDateAdd{"DATE_ADD({expr}, INTERVAL {n} {UNIT})", "DATE_ADD({expr}, INTERVAL {n} {UNIT})"};
// converts_time_zones compares a row's cell with this text, so a row that uses it counts as an
// engine without time zone conversion.
constexpr std::string_view kNoConversion = "{expr}";
// True for two NULLs and false for one, where a plain = would give NULL both times.
constexpr std::string_view kIsNotDistinctFrom = "{a} IS NOT DISTINCT FROM {b}";
// With one NULL this gives NULL, not false; a join or WHERE condition treats both as no match, but
// a NOT around it would not. The outer parentheses keep the OR together when the text is combined
// with AND.
constexpr std::string_view kEqualsOrBothNull = "({a} = {b} OR ({a} IS NULL AND {b} IS NULL))";
constexpr std::string_view kCountDistinct = "COUNT(DISTINCT {expr})";
constexpr std::string_view kApproxCountDistinct = "APPROX_COUNT_DISTINCT({expr})";

constexpr Defaults kDefaults{
    .truncate_time = {{}, "date_trunc('{g}', {col})"},
    .convert_time_zone = "({expr}::timestamptz AT TIME ZONE '{tz}')",
    .add_interval = {"({expr} + INTERVAL '{n} {unit}')", "({expr} + INTERVAL '{n} {unit}')", true},
    .cast_to_date = "CAST({expr} AS DATE)",
};

// A new row goes at the position of its enumerator. Leaving a cell out picks its default, so an
// engine without PERCENTILE_CONT needs its own `median`, and one that puts NULLs first in some
// direction needs an `order_term`.
constexpr DialectRow kDialects[] = {
    {.dialect = Dialect::Postgres,
     .display_name = "PostgreSQL",
     .placeholder = Placeholder::DollarFromOne,
     .approx_count_distinct = kCountDistinct,
     .null_safe_equals = kIsNotDistinctFrom,
     .stddev_function = "STDDEV_POP",
     .order_term = kNullsLargest},
    {.dialect = Dialect::MySql,
     .display_name = "MySQL",
     .quote = QuoteStyle::BackticksDoubled,
     .placeholder = Placeholder::QuestionMark,
     .truncate_time = kMySqlTruncate,
     .convert_time_zone = "CONVERT_TZ({expr}, 'UTC', '{tz}')",
     .add_interval = kDateAdd,
     .approx_count_distinct = kCountDistinct,
     .null_safe_equals = "{a} <=> {b}",
     .stddev_function = "STDDEV",
     .median = std::nullopt,
     .order_term = kNullsSmallestNoNullsLast},
    {.dialect = Dialect::BigQuery,
     .display_name = "BigQuery",
     .quote = QuoteStyle::BackticksBackslash,
     .placeholder = Placeholder::AtPFromZero,
     .truncate_time = Truncation{kBigQueryTruncation, "TIMESTAMP_TRUNC({col}, {G})"},
     .convert_time_zone = "DATETIME({expr}, '{tz}')",
     .add_interval = kDateAdd,
     .approx_count_distinct = kApproxCountDistinct,
     .null_safe_equals = kIsNotDistinctFrom,
     .stddev_function = "STDDEV_POP",
     .union_distinct = "UNION DISTINCT",
     .median = std::nullopt,
     .order_term = kNullsSmallest},
    {.dialect = Dialect::Snowflake,
     .display_name = "Snowflake",
     .quote = QuoteStyle::UpperDoubleQuotes,
     .placeholder = Placeholder::QuestionMark,
     .truncate_time = kUpperDateTrunc,
     .convert_time_zone = "CONVERT_TIMEZONE('UTC', '{tz}', {expr}::TIMESTAMP_NTZ)",
     .add_interval = Interval{"DATEADD({unit}, {n}, {expr})", "DATEADD({unit}, {n}, {expr})"},
     .approx_count_distinct = kApproxCountDistinct,
     .null_safe_equals = kIsNotDistinctFrom,
     .stddev_function = "STDDEV_POP",
     .order_term = kNullsLargest},
    {.dialect = Dialect::DuckDb,
     .display_name = "DuckDB",
     .placeholder = Placeholder::DollarFromOne,
     .convert_time_zone = "timezone('{tz}', {expr}::TIMESTAMPTZ)",
     .approx_count_distinct = kCountDistinct,
     .null_safe_equals = kIsNotDistinctFrom,
     .stddev_function = "STDDEV_POP"},
    {.dialect = Dialect::ClickHouse,
     .display_name = "ClickHouse",
     .placeholder = Placeholder::NamedStringFromOne,
     .truncate_time = Truncation{kClickHouseTruncation, "toDate({col})"},
     .convert_time_zone = "toTimeZone({expr}, '{tz}')",
     .add_interval = Interval{"addMonths({expr}, {n})", "addDays({expr}, {n})"},
     .cast_to_date = "toDate({expr})",
     .approx_count_distinct = "uniqHLL12({expr})",
     .null_safe_equals = kEqualsOrBothNull,
     .stddev_function = "stddevPop",
     .union_distinct = "UNION DISTINCT",
     .join_settings = "\nSETTINGS\n  join_use_nulls = 1",
     .groups_by_correlated_subqueries = false,
     .median = "quantileExactInclusive(0.5)(toFloat64({expr}))"},
    {.dialect = Dialect::Databricks,
     .display_name = "Databricks",
     .quote = QuoteStyle::BackticksDoubled,
     .placeholder = Placeholder::QuestionMark,
     .convert_time_zone = "from_utc_timestamp({expr}, '{tz}')",
     .add_interval = Interval{"add_months({expr}, {n})", "date_add({expr}, {n})"},
     .approx_count_distinct = kApproxCountDistinct,
     .null_safe_equals = "{a} <=> {b}",
     .stddev_function = "STDDEV_POP",
     .order_term = kNullsSmallest},
    {.dialect = Dialect::Redshift,
     .display_name = "Redshift",
     .placeholder = Placeholder::DollarFromOne,
     .approx_count_distinct = "APPROXIMATE COUNT(DISTINCT {expr})",
     .null_safe_equals = kEqualsOrBothNull,
     .stddev_function = "STDDEV_POP",
     .order_term = kNullsLargest},
    // SQLite has no DATE type: CAST(... AS DATE) takes numeric affinity and keeps only the year.
    // Nor a standard-deviation aggregate: the deviation comes from the averages of x and of x squared.
    {.dialect = Dialect::Sqlite,
     .display_name = "SQLite",
     .placeholder = Placeholder::QuestionMark,
     .truncate_time = Truncation{kSqliteTruncation, "date({col})"},
     .convert_time_zone = kNoConversion,
     .add_interval = Interval{"date({expr}, '+{n} {unit}s')", "date({expr}, '+{n} {unit}s')"},
     .cast_to_date = "date({expr})",
     .approx_count_distinct = kCountDistinct,
     .null_safe_equals = "{a} IS {b}",
     .stddev_function = "STDDEV_POP",
     .numeric_operand = "CAST({p} AS REAL)",
     .median = std::nullopt,
     .stddev_over = "sqrt(MAX(AVG(({expr}) * ({expr})) OVER ({window}) - AVG({expr}) OVER ({window}) * AVG({expr}) "
                    "OVER ({window}), 0))",
     .order_term = kNullsSmallest},
    {.dialect = Dialect::Domo,
     .display_name = "Domo",
     .quote = QuoteStyle::BackticksDoubled,
     .placeholder = Placeholder::QuestionMark,
     .truncate_time = kMySqlTruncate,
     .convert_time_zone = "CONVERT_TZ({expr}, 'UTC', '{tz}')",
     .add_interval = kDateAdd,
     .approx_count_distinct = kCountDistinct,
     .null_safe_equals = kEqualsOrBothNull,
     .stddev_function = "STDDEV_POP",
     .median = std::nullopt,
     .order_term = kNullsSmallestNoNullsLast},
    {.dialect = Dialect::Presto,
     .display_name = "Presto",
     .placeholder = Placeholder::QuestionMark,
     .truncate_time = kUpperDateTrunc,
     .convert_time_zone = "({expr} AT TIME ZONE '{tz}')",
     .add_interval = Interval{"date_add('{unit}', {n}, {expr})", "date_add('{unit}', {n}, {expr})"},
     .approx_count_distinct = kApproxCountDistinct,
     .null_safe_equals = kIsNotDistinctFrom,
     .stddev_function = "STDDEV_POP",
     .median = std::nullopt},
};

struct DialectName {
    std::string_view name;
    Dialect dialect;
};

// Names are in lower case because dialect_from_name lowers its input before comparing; an entry
// with a capital could not be found. The order here is also the order in which dialect_names lists
// them.
constexpr DialectName kDialectNames[] = {
    {"postgres", Dialect::Postgres},     {"postgresql", Dialect::Postgres},
    {"pg", Dialect::Postgres},           {"mysql", Dialect::MySql},
    {"bigquery", Dialect::BigQuery},     {"bq", Dialect::BigQuery},
    {"snowflake", Dialect::Snowflake},   {"sf", Dialect::Snowflake},
    {"duckdb", Dialect::DuckDb},         {"duck", Dialect::DuckDb},
    {"motherduck", Dialect::DuckDb},     {"gsheets", Dialect::DuckDb},
    {"kestrel", Dialect::DuckDb},        {"kestrel_managed", Dialect::DuckDb},
    {"clickhouse", Dialect::ClickHouse}, {"ch", Dialect::ClickHouse},
    {"databricks", Dialect::Databricks}, {"redshift", Dialect::Redshift},
    {"rs", Dialect::Redshift},           {"sqlite", Dialect::Sqlite},
    {"domo", Dialect::Domo},             {"presto", Dialect::Presto},
    {"trino", Dialect::Presto},
};

// The table is indexed by the enumeration's value.
constexpr bool rows_follow_enum_order() {
    if (std::size(kDialects) != std::size(kAllDialects)) return false;
    for (std::size_t i = 0; i < std::size(kDialects); ++i) {
        // The row must name the dialect listed at i, and that enumerator's value must be i. With
        // both true, row() can index by the value alone.
        if (kDialects[i].dialect != kAllDialects[i] || static_cast<std::size_t>(kAllDialects[i]) != i) return false;
    }
    return true;
}
static_assert(rows_follow_enum_order(), "one dialect row per Dialect value, in enumeration order");

// There is no bounds check: the argument must be a declared enumerator, as a value cast from some
// other number could read outside the table.
const DialectRow& row(Dialect dialect) { return kDialects[static_cast<std::size_t>(dialect)]; }

// Only the quote character itself is replaced: with doubled quotes, a"b comes out as "a""b". An
// empty name gives just the two outer quotes.
std::string quoted(std::string_view name, char quote, std::string_view escaped_quote) {
    std::string out;
    out.reserve(name.size() + 2);
    out += quote;
    for (char c : name) {
        if (c == quote) {
            out += escaped_quote;
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

}  // namespace

std::optional<Dialect> dialect_from_name(std::string_view name) {
    const std::string lowered = to_lower(name);
    for (const DialectName& entry : kDialectNames) {
        if (entry.name == lowered) return entry.dialect;
    }
    return std::nullopt;
}

// The returned views point into the static table, so they stay valid for the whole run.
std::vector<std::string_view> dialect_names() {
    std::vector<std::string_view> names;
    names.reserve(std::size(kDialectNames));
    for (const DialectName& entry : kDialectNames) names.push_back(entry.name);
    return names;
}

std::vector<std::string_view> dialect_names(Dialect dialect) {
    std::vector<std::string_view> names;
    for (const DialectName& entry : kDialectNames)
        if (entry.dialect == dialect) names.push_back(entry.name);
    return names;
}

std::string quote_identifier(Dialect dialect, std::string_view name) {
    switch (row(dialect).quote) {
        case QuoteStyle::DoubleQuotes:
            return quoted(name, '"', "\"\"");
        case QuoteStyle::UpperDoubleQuotes:
            // Snowflake stores names written without quotes in upper case, so quoting orders as
            // "ORDERS" still finds such a table. Names that differ only in case become one
            // identifier here.
            return quoted(to_upper(name), '"', "\"\"");
        case QuoteStyle::BackticksDoubled:
            return quoted(name, '`', "``");
        case QuoteStyle::BackticksBackslash:
            return quoted(name, '`', "\\`");
    }
    // Every style returns above. A new one needs its own case, since reaching this point is
    // undefined behaviour.
    std::unreachable();
}

std::string bind_param(Dialect dialect, std::string value, std::vector<std::string>& params) {
    // Taken before the value is appended, so it is the value's index from zero. With two values
    // already bound it is 2, and the placeholder is $3, @p2, ? or {p3:String}.
    const std::size_t position = params.size();
    params.push_back(std::move(value));
    switch (row(dialect).placeholder) {
        case Placeholder::DollarFromOne:
            return fmt::format("${}", position + 1);
        case Placeholder::AtPFromZero:
            return fmt::format("@p{}", position);
        case Placeholder::QuestionMark:
            // Carries no position, so the engine pairs values with marks from left to right: the
            // calls must be made in the order in which the placeholders appear in the finished
            // SQL.
            return "?";
        case Placeholder::NamedStringFromOne:
            return fmt::format("{{p{}:String}}", position + 1);
    }
    std::unreachable();
}

// Decides by the template, not by a list of dialects: if `otherwise` holds {g} or {G}, unlisted
// granularities reach the engine and the result is empty. BigQuery is such a case although it has
// its own week template; MySQL, with DATE({col}), gets all eight units.
std::span<const std::string_view> own_truncation_units(Dialect dialect) {
    // Static, because the returned span refers to it after the call.
    static constexpr std::string_view kUnits[] = {"second", "minute", "hour", "day", "week", "month", "quarter", "year"};
    // value_or returns a copy, which the const reference keeps alive until the end of the
    // function.
    const Truncation& truncation = row(dialect).truncate_time.value_or(kDefaults.truncate_time);
    const bool passes_the_unit_on =
        truncation.otherwise.find("{g}") != std::string_view::npos || truncation.otherwise.find("{G}") != std::string_view::npos;
    if (passes_the_unit_on) return {};
    return kUnits;
}

// Case matters in the match: on BigQuery "week" finds ISOWEEK and starts on Monday, while "Week"
// would miss it and become WEEK, starting on Sunday. A text that the table lacks is cut to the day
// on MySQL, Domo, ClickHouse and SQLite.
std::string truncate_time(Dialect dialect, std::string_view granularity, std::string_view expr) {
    const Truncation& truncation = row(dialect).truncate_time.value_or(kDefaults.truncate_time);
    std::string_view text = truncation.otherwise;
    for (const GranularityTemplate& entry : truncation.by_granularity) {
        if (entry.granularity == granularity) {
            text = entry.text;
            break;
        }
    }
    // The template is parsed at run time, so a misspelt field in a cell throws when it is used,
    // and a literal brace in a cell must be doubled. Arguments a cell does not use are ignored,
    // and braces inside `expr` stay as they are.
    return fmt::format(fmt::runtime(text), fmt::arg("col", expr), fmt::arg("g", granularity),
                       fmt::arg("G", to_upper(granularity)));
}

std::string convert_time_zone(Dialect dialect, std::string_view expr, std::string_view tz) {
    return fmt::format(fmt::runtime(row(dialect).convert_time_zone.value_or(kDefaults.convert_time_zone)),
                       fmt::arg("expr", expr), fmt::arg("tz", tz));
}

// Three months from d are addMonths(d, 3) on ClickHouse, DATEADD(month, 3, d) on Snowflake and
// date(d, '+3 months') on SQLite. The SQLite cell adds the plural s itself, so `unit` is passed in
// the singular.
std::string add_interval(Dialect dialect, std::string_view expr, std::int64_t n, std::string_view unit) {
    const Interval& interval = row(dialect).add_interval.value_or(kDefaults.add_interval);
    const std::string_view text = unit == "month" ? interval.month : interval.other;
    std::string sum = fmt::format(fmt::runtime(text), fmt::arg("expr", expr), fmt::arg("n", n),
                                  fmt::arg("unit", unit), fmt::arg("UNIT", to_upper(unit)));
    if (interval.through_cast_to_date) return cast_to_date(dialect, sum);
    return sum;
}

std::string cast_to_date(Dialect dialect, std::string_view expr) {
    return fmt::format(fmt::runtime(row(dialect).cast_to_date.value_or(kDefaults.cast_to_date)),
                       fmt::arg("expr", expr));
}

std::string date_literal(Dialect dialect, std::string_view text) {
    return cast_to_date(dialect, fmt::format("'{}'", text));
}

std::string approx_count_distinct(Dialect dialect, std::string_view expr) {
    return fmt::format(fmt::runtime(row(dialect).approx_count_distinct), fmt::arg("expr", expr));
}

std::string null_safe_equals(Dialect dialect, std::string_view a, std::string_view b) {
    return fmt::format(fmt::runtime(row(dialect).null_safe_equals), fmt::arg("a", a), fmt::arg("b", b));
}

std::string stddev_function(Dialect dialect) { return std::string(row(dialect).stddev_function); }

std::string_view join_settings(Dialect dialect) { return row(dialect).join_settings; }

bool groups_by_correlated_subqueries(Dialect dialect) { return row(dialect).groups_by_correlated_subqueries; }

// SQLite's cell works from averages: for 1 and 3 the mean of the squares is 5 and the squared mean
// is 4, so the result is sqrt(5 - 4) = 1. MAX(..., 0) keeps a rounding error from putting a tiny
// negative number under the root. That cell writes `expr` four times.
std::string stddev_over(Dialect dialect, std::string_view expr, std::string_view window) {
    return fmt::format(fmt::runtime(row(dialect).stddev_over), fmt::arg("fn", row(dialect).stddev_function),
                       fmt::arg("expr", expr), fmt::arg("window", window));
}

// `value` is used only by the ascending cell of MySQL and Domo, which yields two sort keys. Its IS
// NULL test is 0 for a value and 1 for NULL, so NULLs go last. The result is a piece of an ORDER
// BY list, not always a single key.
std::string order_term(Dialect dialect, std::string_view column, std::string_view value, bool desc) {
    const OrderTerm& term = row(dialect).order_term;
    return fmt::format(fmt::runtime(desc ? term.desc : term.asc), fmt::arg("col", column), fmt::arg("value", value));
}

bool converts_time_zones(Dialect dialect) {
    const auto& conversion = row(dialect).convert_time_zone;
    return !conversion || *conversion != kNoConversion;
}

std::string_view dialect_display_name(Dialect dialect) { return row(dialect).display_name; }

std::optional<std::string> median_aggregate(Dialect dialect, std::string_view expr) {
    const auto& median = row(dialect).median;
    // Read straight from the row, without value_or: the caller must be ready for an engine that
    // has no median.
    if (!median) return std::nullopt;
    return fmt::format(fmt::runtime(*median), fmt::arg("expr", expr));
}

std::string_view union_distinct(Dialect dialect) { return row(dialect).union_distinct; }

std::string numeric_operand(Dialect dialect, std::string_view placeholder) {
    return fmt::format(fmt::runtime(row(dialect).numeric_operand), fmt::arg("p", placeholder));
}

}  // namespace tessera
