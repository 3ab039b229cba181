/*
 * Pins the exact SQL text that measure_sql writes for a measure of the orders view, and the
 * messages it returns when it cannot write one. The cases walk through three settings: plain
 * aggregates, rolling windows over grouped periods, and row values for ungrouped queries. Measures
 * come from make_measure, and sql_of or sql_in runs them in a fresh generator context and folds
 * success and failure into one string, so tables of cases can mix both. The last test covers
 * window_count, which turns the text of a window bound into a row count.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_fixture.h"
#include "sql/measure_sql.h"

namespace tessera {
namespace {

using fixture::dimension;
using fixture::make_layer;
using fixture::view;

// The names here decide the expected SQL: `status` and `amount` are dimensions, so they come out
// qualified as "orders"."amount", while an unknown name such as `refunded` is left as written. The
// two measures are there for `{{ revenue }}` and `{{ order_count }}` references.
SemanticLayer orders_layer() {
    return make_layer({view("orders", {dimension("status", "status"), dimension("amount", "amount")},
                            {fixture::measure("revenue", MeasureType::Sum, "amount"),
                             fixture::measure("order_count", MeasureType::Count)})});
}

// Every measure built here is called m, which is why the messages say 'orders.m'. With no filters
// the optional stays unset instead of holding an empty list.
Measure make_measure(MeasureType type, std::optional<std::string> expr, std::vector<std::string> filters = {},
                     std::optional<RollingWindow> window = std::nullopt) {
    Measure m = fixture::measure("m", type, std::move(expr));
    if (!filters.empty()) {
        m.filters.emplace();
        for (std::string& f : filters) m.filters->push_back(MeasureFilter{std::move(f), std::nullopt, std::nullopt});
    }
    m.rolling_window = std::move(window);
    return m;
}

// Bounds are given as text, such as "7 days" or "unbounded". An omitted bound stays unset, and the
// generator picks its default: unbounded for trailing, the current row for leading.
RollingWindow window(std::optional<std::string> trailing, std::optional<std::string> leading = std::nullopt) {
    return RollingWindow{std::move(trailing), std::move(leading), std::nullopt};
}

// Runs a measure with the context's default mode and no window frame. Failures come back with an
// "error: " prefix, so they can be compared like SQL.
std::string sql_of(const SemanticLayer& layer, const Measure& m, const EntityMap& entities = {},
                   Dialect dialect = Dialect::Postgres) {
    GeneratorContext ctx = fixture::context(layer, dialect);
    auto sql = measure_sql(ctx, "orders", m, entities);
    // Checked before the error branch, so the depth has to be back at zero after a failed
    // generation as well as after a successful one.
    EXPECT_EQ(ctx.state().depth, 0u);
    if (!sql) return "error: " + sql.error().message;
    return *sql;
}

// The expected text doubles as the label printed when a case fails.
struct MeasureCase {
    Measure measure;
    const char* expected;
};

// Count without an expr counts rows, and with one it counts non-null values. Postgres gets the
// exact COUNT(DISTINCT ...) for the approximate type. Number puts each referenced measure in
// parentheses, so `{{ revenue }} / ...` keeps its grouping whatever expression the reference
// expands to.
TEST(MeasureSqlTest, AggregateByType) {
    const SemanticLayer layer = orders_layer();
    const MeasureCase cases[] = {
        {make_measure(MeasureType::Count, std::nullopt), "COUNT(*)"},
        {make_measure(MeasureType::Count, "amount"), R"(COUNT("orders"."amount"))"},
        {make_measure(MeasureType::Sum, "amount"), R"(SUM("orders"."amount"))"},
        {make_measure(MeasureType::Average, "amount"), R"(AVG("orders"."amount"))"},
        {make_measure(MeasureType::Min, "amount"), R"(MIN("orders"."amount"))"},
        {make_measure(MeasureType::Max, "amount"), R"(MAX("orders"."amount"))"},
        {make_measure(MeasureType::CountDistinct, "amount"), R"(COUNT(DISTINCT "orders"."amount"))"},
        {make_measure(MeasureType::CountDistinctApprox, "amount"), R"(COUNT(DISTINCT "orders"."amount"))"},
        {make_measure(MeasureType::Median, "amount"),
         R"(PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY "orders"."amount"))"},
        {make_measure(MeasureType::Custom, "SUM(amount) * 2"), R"(SUM("orders"."amount") * 2)"},
        {make_measure(MeasureType::Number, "{{ revenue }} / NULLIF({{ order_count }}, 0)"),
         R"((SUM("orders"."amount")) / NULLIF((COUNT(*)), 0))"},
    };
    for (const MeasureCase& c : cases) EXPECT_EQ(sql_of(layer, c.measure), c.expected) << c.expected;
}

// A filter becomes a CASE without ELSE, so rows that fail it yield NULL and the aggregate skips
// them. COUNT(*) has no value to wrap and counts a literal 1 instead. If no row passes, SUM would
// return NULL, hence the COALESCE to 0.
TEST(MeasureSqlTest, FiltersNarrowTheValue) {
    const SemanticLayer layer = orders_layer();
    const MeasureCase cases[] = {
        {make_measure(MeasureType::Count, std::nullopt, {"status = 'paid'"}),
         R"(COUNT(CASE WHEN "orders"."status" = 'paid' THEN 1 END))"},
        {make_measure(MeasureType::Sum, "amount", {"refunded = false"}),
         R"(COALESCE(SUM(CASE WHEN refunded = false THEN "orders"."amount" END), 0))"},
        {make_measure(MeasureType::Count, std::nullopt, {"status = 'paid'", "amount > 10 OR amount < 0"}),
         R"(COUNT(CASE WHEN "orders"."status" = 'paid' AND "orders"."amount" > 10 OR "orders"."amount" < 0 THEN 1 END))"},
        // Only sum is wrapped in COALESCE.
        {make_measure(MeasureType::Average, "amount", {"status = 'paid'"}),
         R"(AVG(CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END))"},
        {make_measure(MeasureType::Min, "amount", {"status = 'paid'"}),
         R"(MIN(CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END))"},
        {make_measure(MeasureType::Max, "amount", {"status = 'paid'"}),
         R"(MAX(CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END))"},
        {make_measure(MeasureType::CountDistinct, "amount", {"status = 'paid'"}),
         R"(COUNT(DISTINCT CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END))"},
        // Pass-through measures ignore their filters.
        {make_measure(MeasureType::Custom, "COUNT(*)", {"status = 'paid'"}), "COUNT(*)"},
        {make_measure(MeasureType::Number, "{{ order_count }}", {"status = 'paid'"}), "(COUNT(*))"},
    };
    for (const MeasureCase& c : cases) EXPECT_EQ(sql_of(layer, c.measure), c.expected) << c.expected;
}

// Like sql_of, but the caller chooses the mode and the frame. Passing nullopt as the frame leaves
// a rolling measure without anything to order by.
std::string sql_in(const SemanticLayer& layer, const Measure& m, MeasureMode mode, std::optional<WindowFrame> frame) {
    const GeneratorContext ctx = fixture::context(layer).writing_measures(mode, std::move(frame));
    auto sql = measure_sql(ctx, "orders", m, {});
    if (!sql) return "error: " + sql.error().message;
    return *sql;
}

// Two aggregates are nested: the inner one computes the value of a group, the outer one combines
// groups across the window. The outer function need not be the inner one: counts are added up, so
// COUNT(*) goes inside SUM, while MIN and MAX repeat themselves.
TEST(MeasureSqlTest, RollingWindowsOverGroupedPeriods) {
    const SemanticLayer layer = orders_layer();
    // The order expression and the partition columns are copied into the OVER clause as given.
    // Partitioning by region keeps one region's periods from being rolled into another's.
    const WindowFrame by_month{"date_trunc('month', t)", {"region"}};
    const MeasureCase cases[] = {
        {make_measure(MeasureType::Sum, "amount", {}, window("7 days")),
         R"(SUM(SUM("orders"."amount")) OVER (PARTITION BY region ORDER BY date_trunc('month', t) ROWS BETWEEN 7 PRECEDING AND CURRENT ROW))"},
        {make_measure(MeasureType::Sum, "amount", {}, window(std::nullopt, "unbounded")),
         R"(SUM(SUM("orders"."amount")) OVER (PARTITION BY region ORDER BY date_trunc('month', t) ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))"},
        {make_measure(MeasureType::Count, std::nullopt, {}, window("current row", "3 rows")),
         "SUM(COUNT(*)) OVER (PARTITION BY region ORDER BY date_trunc('month', t) ROWS BETWEEN CURRENT ROW AND 3 FOLLOWING)"},
        {make_measure(MeasureType::Min, "amount", {}, window("2 weeks")),
         R"(MIN(MIN("orders"."amount")) OVER (PARTITION BY region ORDER BY date_trunc('month', t) ROWS BETWEEN 2 PRECEDING AND CURRENT ROW))"},
        {make_measure(MeasureType::Max, "amount", {}, window("unbounded")),
         R"(MAX(MAX("orders"."amount")) OVER (PARTITION BY region ORDER BY date_trunc('month', t) ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW))"},
        // The keywords are compared exactly: other spellings pass through window_count.
        {make_measure(MeasureType::Count, std::nullopt, {}, window("UNBOUNDED", "Unbounded")),
         "SUM(COUNT(*)) OVER (PARTITION BY region ORDER BY date_trunc('month', t) ROWS BETWEEN UNBOUNDED PRECEDING AND Unbounded FOLLOWING)"},
        // A filtered sum is wrapped in COALESCE around the whole window expression.
        {make_measure(MeasureType::Sum, "amount", {"status = 'paid'"}, window("7 days")),
         R"(COALESCE(SUM(SUM(CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END)) OVER (PARTITION BY region ORDER BY date_trunc('month', t) ROWS BETWEEN 7 PRECEDING AND CURRENT ROW), 0))"},
        // Groups of averages, distinct counts and medians do not combine again.
        {make_measure(MeasureType::Average, "amount", {}, window("1 day")),
         "error: Measure 'orders.m' has a rolling window over type average, which cannot roll over grouped periods: "
         "only count, sum, min and max (and, with `ungrouped: true`, average) roll. Drop the rolling window or use a "
         "measure of one of those types."},
        {make_measure(MeasureType::Number, "{{ revenue }}", {}, window("3 days")),
         "error: Measure 'orders.m' has a rolling window over type number, which cannot roll over grouped periods: "
         "only count, sum, min and max (and, with `ungrouped: true`, average) roll. Drop the rolling window or use a "
         "measure of one of those types."},
    };
    // The unit word of a bound is dropped and the frame counts rows: "7 days" becomes 7 PRECEDING,
    // which is up to eight rows with the current one, whatever period the frame orders by.
    for (const MeasureCase& c : cases)
        EXPECT_EQ(sql_in(layer, c.measure, MeasureMode::Aggregate, by_month), c.expected) << c.expected;
    // With no partition columns the PARTITION BY clause disappears entirely, and the window runs
    // over all groups in order of t.
    EXPECT_EQ(sql_in(layer, make_measure(MeasureType::Sum, "amount", {}, window("7 days")), MeasureMode::Aggregate,
                     WindowFrame{"t", {}}),
              R"(SUM(SUM("orders"."amount")) OVER (ORDER BY t ROWS BETWEEN 7 PRECEDING AND CURRENT ROW))");
}

// Each row still holds its own value here, so a single aggregate over the window is enough. That
// is also why average is accepted, though it is refused over grouped periods: the window sees the
// raw values, not averages of groups. A filter goes inside the aggregate as before.
TEST(MeasureSqlTest, RollingWindowsOverRows) {
    const SemanticLayer layer = orders_layer();
    const WindowFrame by_time{R"("orders"."created_at")", {}};
    const MeasureCase cases[] = {
        {make_measure(MeasureType::Sum, "amount", {}, window("unbounded")),
         R"(SUM("orders"."amount") OVER (ORDER BY "orders"."created_at" ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW))"},
        {make_measure(MeasureType::Average, "amount", {"status = 'paid'"}, window("1 day")),
         R"(AVG(CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END) OVER (ORDER BY "orders"."created_at" ROWS BETWEEN 1 PRECEDING AND CURRENT ROW))"},
        {make_measure(MeasureType::CountDistinct, "amount", {}, window("1 day")),
         "error: Measure 'orders.m' has a rolling window over type count_distinct, which cannot roll over rows: only "
         "count, sum, average, min and max roll. Drop the rolling window or use a measure of one of those types."},
    };
    for (const MeasureCase& c : cases)
        EXPECT_EQ(sql_in(layer, c.measure, MeasureMode::RowValue, by_time), c.expected) << c.expected;
}

// sql_of sets no frame, so there is no order for the window to roll over. The measure is refused
// rather than written without its window.
TEST(MeasureSqlTest, ARollingWindowNeedsATimeDimension) {
    EXPECT_EQ(sql_of(orders_layer(), make_measure(MeasureType::Sum, "amount", {}, window("7 days"))),
              "error: A rolling window needs a time dimension: measure 'orders.m' rolls over time periods, so the "
              "query must group by a time dimension with a granularity (or, with `ungrouped: true`, name a time "
              "dimension to order the rows by).");
}

// Nothing is aggregated: each row gives what it would add to the measure. For a filtered count the
// inner CASE yields 1 or NULL and the outer one turns that into 1 or 0, so a row whose status is
// 'open' gives 0. A filtered sum gives 0 for such a row, but a filtered average gives NULL,
// because a 0 would pull the average down.
TEST(MeasureSqlTest, RowValuesOfAnUngroupedQuery) {
    const SemanticLayer layer = orders_layer();
    const MeasureCase cases[] = {
        {make_measure(MeasureType::Count, std::nullopt), "1"},
        {make_measure(MeasureType::Count, std::nullopt, {"status = 'paid'"}),
         R"(CASE WHEN CASE WHEN "orders"."status" = 'paid' THEN 1 END IS NULL THEN 0 ELSE 1 END)"},
        {make_measure(MeasureType::CountDistinct, "amount"),
         R"(CASE WHEN "orders"."amount" IS NULL THEN 0 ELSE 1 END)"},
        {make_measure(MeasureType::Sum, "amount"), R"("orders"."amount")"},
        {make_measure(MeasureType::Sum, "amount", {"status = 'paid'"}),
         R"(COALESCE(CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END, 0))"},
        {make_measure(MeasureType::Average, "amount", {"status = 'paid'"}),
         R"(CASE WHEN "orders"."status" = 'paid' THEN "orders"."amount" END)"},
        // A composite is evaluated on the row's own values of the measures it names.
        {make_measure(MeasureType::Number, "{{ revenue }} / {{ order_count }}"), R"(("orders"."amount") / (1))"},
    };
    for (const MeasureCase& c : cases) EXPECT_EQ(sql_in(layer, c.measure, MeasureMode::RowValue, std::nullopt), c.expected) << c.expected;
}

// The missing expr is reported first: the windowed cases have no frame either, yet their message
// is about the expr and not about a time dimension. Their wording also differs from that of the
// cases without a window.
TEST(MeasureSqlTest, PassThroughMeasuresNeedAnExpr) {
    const SemanticLayer layer = orders_layer();
    struct Case {
        Measure measure;
        const char* message;
    };
    const Case cases[] = {
        {make_measure(MeasureType::Custom, std::nullopt), "Custom measure requires an expr"},
        {make_measure(MeasureType::Number, std::nullopt, {"status = 'paid'"}), "Number measure requires an expr"},
        {make_measure(MeasureType::Custom, std::nullopt, {}, window("7 days")), "Pass-through measure requires an expr"},
        {make_measure(MeasureType::Number, std::nullopt, {}, window("7 days")), "Pass-through measure requires an expr"},
    };
    for (const Case& c : cases) {
        GeneratorContext ctx = fixture::context(layer);
        auto sql = measure_sql(ctx, "orders", c.measure, {});
        // Stops the test if SQL was produced, since reading error() below needs a failed result.
        ASSERT_FALSE(sql.has_value()) << c.message;
        EXPECT_EQ(sql.error().kind, ErrorKind::SqlGenerationError);
        EXPECT_EQ(sql.error().message, c.message);
    }
}

// The quoting follows the dialect along with the function: BigQuery and Databricks put names in
// backticks, the others shown here in double quotes.
TEST(MeasureSqlTest, DialectFragmentsAndEntityMap) {
    EXPECT_EQ(sql_of(orders_layer(), make_measure(MeasureType::CountDistinctApprox, "amount"), {}, Dialect::BigQuery),
              "APPROX_COUNT_DISTINCT(`orders`.`amount`)");
    EXPECT_EQ(sql_of(orders_layer(), make_measure(MeasureType::CountDistinctApprox, "amount"), {}, Dialect::Redshift),
              R"(APPROXIMATE COUNT(DISTINCT "orders"."amount"))");
    // The exact median of each engine that has one; the others refuse it.
    EXPECT_EQ(sql_of(orders_layer(), make_measure(MeasureType::Median, "amount"), {}, Dialect::ClickHouse),
              R"(quantileExactInclusive(0.5)(toFloat64("orders"."amount")))");
    EXPECT_EQ(sql_of(orders_layer(), make_measure(MeasureType::Median, "amount"), {}, Dialect::Databricks),
              "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY `orders`.`amount`)");
    // The expected text takes the engine's name from dialect_display_name, so this checks that the
    // message uses that name, not how the name is spelled.
    for (Dialect dialect : {Dialect::MySql, Dialect::Domo, Dialect::Sqlite, Dialect::BigQuery, Dialect::Presto})
        EXPECT_EQ(sql_of(orders_layer(), make_measure(MeasureType::Median, "amount"), {}, dialect),
                  fmt::format("error: Measure 'orders.m' of type median is not supported on {}: it has no exact "
                              "median aggregate. Use another measure type, or compile for a dialect that has one.",
                              dialect_display_name(dialect)));
    // The map leads from the entity `customer` to the view `customers`, whose name is the one
    // written into the SQL. The layer holds no such view, so the entry in the map is enough to
    // resolve the reference.
    EXPECT_EQ(sql_of(orders_layer(), make_measure(MeasureType::Sum, "{{ customer.discount }}"),
                     {{"customer", "customers"}}),
              R"(SUM("customers"."discount"))");
}

// The text is trimmed and must then be two parts split by one space, the first a 64-bit integer.
// The number is printed afresh, so "+4 days" gives 4 and "007 days" gives 7. A double space breaks
// the two-part shape, and 9223372036854775808 is one past the largest value, so both texts come
// back whole. A minus sign is kept, not refused.
TEST(WindowCountTest, LeadingIntegerOfTwoParts) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"7 days", "7"},
        {"3 rows", "3"},
        {"7", "7"},
        {"  7 days\t", "7"},
        {"-3 days", "-3"},
        {"+4 days", "4"},
        {"007 days", "7"},
        {"9223372036854775807 rows", "9223372036854775807"},
        {"-9223372036854775808 rows", "-9223372036854775808"},
        // Anything else comes back exactly as given, untrimmed.
        {"9223372036854775808 rows", "9223372036854775808 rows"},
        {" 7 ", " 7 "},
        {"7  days", "7  days"},
        {"1 2 3", "1 2 3"},
        {"seven days", "seven days"},
        {"- days", "- days"},
        {"7.5 days", "7.5 days"},
        {"", ""},
    };
    // The input is printed between quotes because several cases differ in nothing but their
    // whitespace.
    for (const Case& c : cases) EXPECT_EQ(window_count(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tessera
