#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/dates.h"
#include "generators/shift/generate_shift.h"
#include "generators/shift/shift_layout.h"
#include "generators/shift/shift_window.h"
#include "layer_fixture.h"

namespace tessera {
namespace {

using fixture::dimension;
using fixture::entity;
using fixture::make_layer;
using fixture::view;

Measure shift_measure(std::string name, std::string base, std::string by,
                      std::optional<std::string> comparable_by = std::nullopt,
                      std::optional<std::string> maturity = std::nullopt) {
    Measure m = fixture::measure(std::move(name), MeasureType::Sum);
    m.shift =
        Shift{std::move(base), std::move(by), ShiftDirection::Prior, std::move(comparable_by), std::move(maturity)};
    return m;
}

Entity with_lifespan(Entity e, std::optional<std::string> from = std::nullopt) {
    e.lifespan = Lifespan{from ? "MIN(created_at)" : "signed_up_on", std::nullopt, std::move(from)};
    return e;
}

// orders (fact, foreign customer) and customers (primary customer with a lifespan).
std::vector<View> shop() {
    return {
        view("orders",
             {dimension("customer_id", "customer_id"), dimension("created_at", "created_at", DimensionType::Datetime)},
             {fixture::measure("revenue", MeasureType::Sum, "amount"), shift_measure("last_year", "revenue", "1 year"),
              shift_measure("cohort_last_year", "revenue", "1 year", "customer")},
             {entity("order", EntityType::Primary, "id"), entity("customer", EntityType::Foreign, "customer_id")}),
        view("customers", {dimension("id", "id")}, {}, {with_lifespan(entity("customer", EntityType::Primary, "id"))})};
}

View& find(std::vector<View>& views, std::string_view name) {
    for (View& v : views)
        if (v.name == name) return v;
    throw std::logic_error("no such view in the fixture");
}

QueryRequest monthly(std::vector<std::string> measures) {
    QueryRequest request;
    request.measures = std::move(measures);
    request.time_dimensions.push_back(
        {"orders.created_at", "month", std::vector<std::string>{"2024-01-01", "2024-12-31"}});
    return request;
}

Result<GeneratedSql> compile(std::vector<View> views, const QueryRequest& request) {
    SemanticLayer layer = make_layer(std::move(views));
    GeneratorContext ctx = fixture::context(layer);
    TRY(BoundQuery query, bind_query(layer, request));
    return generate_shift(ctx, query);
}

struct MessageCase {
    std::string label;
    std::function<void(std::vector<View>&)> change;
    std::vector<std::string> measures;
    std::string message;
};

// Messages the schema validator keeps from a real call, met here on hand-built models.
TEST(ShiftMessageTest, ModelsTheValidatorWouldRejectFailAsQueryErrors) {
    auto add = [](Measure m) { return [m](std::vector<View>& v) { find(v, "orders").measures.push_back(m); }; };
    const std::vector<MessageCase> cases = {
        {"unit",
         add(shift_measure("s", "revenue", "1 yearss")),
         {"orders.s"},
         "unknown interval unit 'yearss' in '1 yearss'"},
        {"count",
         add(shift_measure("s", "revenue", "one year")),
         {"orders.s"},
         "invalid interval count 'one' in 'one year'"},
        {"one word",
         add(shift_measure("s", "revenue", "1")),
         {"orders.s"},
         "invalid interval '1': expected \"<int> <unit>\" (e.g. \"1 year\")"},
        {"three words",
         add(shift_measure("s", "revenue", "1 year ago")),
         {"orders.s"},
         "invalid interval '1 year ago': expected \"<int> <unit>\" (e.g. \"1 year\")"},
        {"negative",
         add(shift_measure("s", "revenue", "-1 year")),
         {"orders.s"},
         "interval count must be non-negative, got '-1 year'"},
        {"count too large",
         add(shift_measure("s", "revenue", "9223372036854775807 year")),
         {"orders.s"},
         "date arithmetic with the interval '9223372036854775807 year' leaves the supported calendar (0001-01-01 to "
         "9999-12-31)"},
        {"maturity",
         add(shift_measure("s", "revenue", "1 year", "customer", "3 moons")),
         {"orders.s"},
         "unknown interval unit 'moons' in '3 moons'"},
        {"base missing",
         add(shift_measure("s", "gross", "1 year")),
         {"orders.s"},
         "shift base measure 'orders.gross' not found"},
        {"base is a shift",
         add(shift_measure("s", "last_year", "1 year")),
         {"orders.s"},
         "shift base 'orders.last_year' is itself a shift measure; the base must be a plain measure"},
        {"no shift",
         [](std::vector<View>&) {},
         {"orders.revenue"},
         "internal: generate_shift called without a shift measure"},
        {"entity not on the fact view",
         [](std::vector<View>& v) { find(v, "orders").entities.pop_back(); },
         {"orders.cohort_last_year"},
         "shift `comparable_by: customer` names an entity that is not on the queried view 'orders'"},
        {"no lifespan",
         [](std::vector<View>& v) { find(v, "customers").entities[0].lifespan.reset(); },
         {"orders.cohort_last_year"},
         "shift `comparable_by: customer` requires entity 'customer' to declare a `lifespan`, but none is declared on "
         "any view"},
        {"from missing",
         [](std::vector<View>& v) { find(v, "customers").entities[0].lifespan->from = "visits"; },
         {"orders.cohort_last_year"},
         "lifespan `from: visits` names a view that does not exist (entity 'customer')"},
        {"from without the entity",
         [](std::vector<View>& v) {
             v.push_back(view("visits", {dimension("id", "id")}));
             find(v, "customers").entities[0].lifespan->from = "visits";
         },
         {"orders.cohort_last_year"},
         "lifespan `from: visits` must declare the `customer` entity (so its keys can group the aggregation), but "
         "'visits' does not have entity 'customer'"},
        {"from entity without keys",
         [](std::vector<View>& v) {
             v.push_back(view("visits", {dimension("id", "id")}, {}, {entity("customer", EntityType::Foreign)}));
             find(v, "customers").entities[0].lifespan->from = "visits";
         },
         {"orders.cohort_last_year"},
         "entity 'customer' on view 'visits' has no keys; cannot group lifespan aggregation"},
        {"key counts differ",
         [](std::vector<View>& v) {
             find(v, "orders").entities[1] =
                 fixture::composite_entity("customer", EntityType::Foreign, {"customer_id", "region_id"});
             v.push_back(view("visits", {dimension("customer_id", "customer_id")}, {},
                              {entity("customer", EntityType::Foreign, "customer_id")}));
             find(v, "customers").entities[0].lifespan->from = "visits";
         },
         {"orders.cohort_last_year"},
         "entity 'customer' declares 2 key(s) on fact view 'orders' but 1 on lifespan `from: visits`; both must "
         "expose the same number of keys"},
    };
    for (const MessageCase& c : cases) {
        std::vector<View> views = shop();
        c.change(views);
        auto result = compile(std::move(views), monthly(c.measures));
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().kind, ErrorKind::QueryError) << c.label;
        EXPECT_EQ(result.error().message, c.message) << c.label;
    }
}

TEST(ShiftMessageTest, CohortsMustAgreeOnTheEntity) {
    std::vector<View> views = shop();
    find(views, "orders").entities[0] = with_lifespan(entity("order", EntityType::Primary, "id"));
    find(views, "orders").measures.push_back(shift_measure("order_cohort", "revenue", "1 year", "order"));
    auto result =
        compile(std::move(views), monthly({"orders.cohort_last_year", "orders.last_year", "orders.order_cohort"}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "shift measure 'order_cohort' is `comparable_by` a different entity than another cohort shift in the "
              "same query; they must agree");
}

TEST(ShiftMeasureTest, ShiftReachedThroughAnotherViewsMeasureFixesTheFactView) {
    std::vector<View> views = shop();
    find(views, "customers")
        .measures.push_back(fixture::measure("orders_growth", MeasureType::Number, "{{ orders.last_year }} / 2"));
    auto result = compile(std::move(views), monthly({"customers.orders_growth"}));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(
        result->sql.ends_with("  (\"orders__revenue__prior\") / 2 AS \"customers__orders_growth\"\n"
                              "FROM __shift_aligned"))
        << result->sql;
}

// A measure that reaches itself, or doubles at every level, must not make the final select
// unbounded: what cannot be expanded stays a reference, which the compile reports.
TEST(ShiftMeasureTest, SelfReferencesStayBounded) {
    std::vector<View> views = shop();
    auto& measures = find(views, "orders").measures;
    measures.push_back(fixture::measure("loop", MeasureType::Number, "{{ orders.loop }} + {{ orders.last_year }}"));
    constexpr int kLevels = 60;
    for (int i = 0; i < kLevels; ++i) {
        std::string next = i + 1 < kLevels ? "orders.double_" + std::to_string(i + 1) : "orders.last_year";
        measures.push_back(fixture::measure("double_" + std::to_string(i), MeasureType::Number,
                                            "{{ " + next + " }} + {{ " + next + " }}"));
    }
    auto result = compile(views, monthly({"orders.loop"}));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_NE(result->sql.find("  {{orders.loop}} + (\"orders__revenue__prior\") AS \"orders__loop\""),
              std::string::npos)
        << result->sql;

    result = compile(std::move(views), monthly({"orders.double_0"}));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_LT(result->sql.size(), std::size_t{64} << 20);
    EXPECT_NE(result->sql.find("{{orders.double_"), std::string::npos);
}

TEST(ShiftWindowTest, DatesMoveByWholeIntervalsClampedToTheMonthEnd) {
    using namespace std::chrono;
    struct Case {
        std::string date;
        Interval interval;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"2024-03-31", {1, IntervalUnit::Month}, "2024-02-29", "2024-04-30"},
        {"2023-03-31", {1, IntervalUnit::Month}, "2023-02-28", "2023-04-30"},
        {"2024-02-29", {1, IntervalUnit::Year}, "2023-02-28", "2025-02-28"},
        {"2024-05-31", {1, IntervalUnit::Quarter}, "2024-02-29", "2024-08-31"},
        {"2024-01-31", {13, IntervalUnit::Month}, "2022-12-31", "2025-02-28"},
        {"2024-03-01", {2, IntervalUnit::Week}, "2024-02-16", "2024-03-15"},
        {"2024-03-01", {1, IntervalUnit::Day}, "2024-02-29", "2024-03-02"},
        {"2024-03-01", {0, IntervalUnit::Day}, "2024-03-01", "2024-03-01"},
    };
    for (const Case& c : cases) {
        const year_month_day date = *read_date(c.date);
        auto before = date_before(date, c.interval);
        auto after = date_after(date, c.interval);
        ASSERT_TRUE(before && after) << c.date;
        EXPECT_EQ(format_date(*before), c.before) << c.date << " - " << interval_text(c.interval);
        EXPECT_EQ(format_date(*after), c.after) << c.date << " + " << interval_text(c.interval);
    }

    auto early = date_before(*read_date("0001-01-31"), Interval{1, IntervalUnit::Month});
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message,
              "date arithmetic with the interval '1 month' leaves the supported calendar (0001-01-01 to 9999-12-31)");
    EXPECT_FALSE(date_after(*read_date("9999-12-31"), Interval{1, IntervalUnit::Day}));
    EXPECT_FALSE(date_after(*read_date("2024-01-01"), Interval{INT64_MAX, IntervalUnit::Week}));
}

TEST(ShiftWindowTest, CalendarStepIsMonthsOrDays) {
    struct Case {
        Interval interval;
        std::int64_t count;
        std::string unit;
    };
    for (const Case& c : std::vector<Case>{{{2, IntervalUnit::Year}, 24, "month"},
                                           {{1, IntervalUnit::Quarter}, 3, "month"},
                                           {{5, IntervalUnit::Month}, 5, "month"},
                                           {{3, IntervalUnit::Week}, 21, "day"},
                                           {{4, IntervalUnit::Day}, 4, "day"}}) {
        auto step = calendar_step(c.interval);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->count, c.count);
        EXPECT_EQ(step->unit, c.unit);
    }
}

TEST(ShiftLayoutTest, IndentPrefixesEveryLine) {
    EXPECT_EQ(indent("SELECT\n  x\nFROM t"), "  SELECT\n    x\n  FROM t");
    EXPECT_EQ(indent("a\n\nb"), "  a\n  \n  b");
    EXPECT_EQ(indent(""), "  ");
}

}  // namespace
}  // namespace tessera
