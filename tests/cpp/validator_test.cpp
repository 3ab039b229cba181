/*
 * Feeds hand-built models to the schema validator and compares the complete lists of errors and
 * warnings, in order. Builders and small factory functions make views, measures, entities and
 * other records, whose defaults pass the checks so that a case spells out just what it breaks.
 * run() calls the validator and turns its single error text back into lines; expect_cases() does
 * this for tables of views. Because order and count are compared too, moving a check inside the
 * validator or reporting a problem once more shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/validator.h"

namespace tessera {
namespace {

using Lines = std::vector<std::string>;

// A view with a table and nothing else, filled in by chained calls.
class ViewBuilder {
public:
    // The default table, such as \"warehouse.orders\" for orders, gives the view the one source it
    // must have.
    explicit ViewBuilder(std::string name) {
        view_.name = std::move(name);
        view_.table = "warehouse." + view_.name;
    }
    // Removes the table and sets nothing instead. Alone it makes a view without a source; followed
    // by sql() it makes a valid view that rests on a query.
    ViewBuilder& no_source() {
        view_.table.reset();
        return *this;
    }
    // Leaves the table in place, so without no_source() the view ends up with two sources, which
    // is an error the tests want to provoke.
    ViewBuilder& sql(std::string text) {
        view_.sql = std::move(text);
        return *this;
    }
    // The default expression is merely non-empty, which is what the check asks for. Passing the
    // same name twice adds two dimensions; nothing is merged here.
    ViewBuilder& dimension(std::string name, std::string expr = "col") {
        Dimension d;
        d.name = std::move(name);
        d.expr = std::move(expr);
        view_.dimensions.push_back(std::move(d));
        return *this;
    }
    ViewBuilder& measure(Measure m) {
        view_.measures.push_back(std::move(m));
        return *this;
    }
    ViewBuilder& entity(Entity e) {
        view_.entities.push_back(std::move(e));
        return *this;
    }
    // The implicit conversion lets a chain of calls stand wherever a View is expected, as in the
    // lists of views below. It returns a copy, so the builder is left unchanged.
    operator View() const { return view_; }

private:
    View view_;
};

// A missing expression and an empty one are different inputs: std::nullopt leaves expr unset,
// while \"\" sets it to an empty text, and the validator objects only to the first for a sum.
Measure measure(std::string name, MeasureType type = MeasureType::Sum, std::optional<std::string> expr = "amount") {
    Measure m;
    m.name = std::move(name);
    m.type = type;
    m.expr = std::move(expr);
    return m;
}

// Takes maturity before comparable_by, while Shift stores them the other way round, so check the
// order when adding a call: both are optional strings and the compiler will not notice a swap. The
// expression is left unset, since a shift has its base instead.
Measure shift(std::string name, std::string base, std::string by, std::optional<std::string> maturity = std::nullopt,
              std::optional<std::string> comparable_by = std::nullopt) {
    Measure m = measure(std::move(name), MeasureType::Sum, std::nullopt);
    m.shift = Shift{std::move(base), std::move(by), ShiftDirection::Prior, std::move(comparable_by), std::move(maturity)};
    return m;
}

Measure with_drivers(std::string name, std::vector<Driver> drivers) {
    Measure m = measure(std::move(name));
    m.drivers = std::move(drivers);
    return m;
}

// Nothing is checked or reconciled here, so a driver can carry both a single coefficient and a
// list, or an empty list, which is not the same as no list.
Driver driver(std::string measure, std::optional<DriverForm> form, std::optional<double> coefficient,
              std::optional<std::vector<double>> coefficients) {
    Driver d;
    d.measure = std::move(measure);
    d.form = form;
    d.coefficient = coefficient;
    d.coefficients = std::move(coefficients);
    return d;
}

// The default key is why so many views below declare a dimension called id: without it the entity
// would add an error about its key. Passing std::nullopt makes an entity with no key at all.
Entity entity(std::string name, EntityType type = EntityType::Primary, std::optional<std::string> key = "id") {
    Entity e;
    e.name = std::move(name);
    e.type = type;
    e.key = std::move(key);
    return e;
}

// The single key from entity() stays set beside the list, which lets a test show which of the two
// the validator reads.
Entity with_keys(Entity e, std::vector<std::string> keys) {
    e.keys = std::move(keys);
    return e;
}

Entity with_parent(Entity e, std::string parent) {
    e.parent = std::move(parent);
    return e;
}

// The start expression is a fixed column name; the cases vary from, the view the lifespan is to be
// read from.
Entity with_lifespan(Entity e, std::optional<std::string> from = std::nullopt) {
    e.lifespan = Lifespan{"created_at", std::nullopt, std::move(from)};
    return e;
}

// Both lists stay empty for a clean model. Errors hold one line per entry without its line feed,
// while warnings keep the text as it was delivered, line feed included.
struct Outcome {
    Lines errors;
    Lines warnings;
};

// Warnings are gathered through the callback during validation, so they are there whether or not
// the validation fails in the end.
Outcome run(const SchemaInputs& inputs) {
    Outcome outcome;
    auto result = validate_schema(inputs, [&](std::string_view line) { outcome.warnings.emplace_back(line); });
    if (!result) {
        std::string text = result.error();
        std::size_t start = 0;
        // Cuts the text at each line feed and leaves start just behind it. For \"a\\nb\" the loop
        // stores \"a\" with start 0 and end 1, moves start to 2 and finds no further line feed;
        // the line after the loop then stores \"b\". A trailing line feed would show up as an
        // empty last entry.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            outcome.errors.push_back(text.substr(start, end - start));
        outcome.errors.push_back(text.substr(start));
    }
    return outcome;
}

// The three null pointers stand for topics, motifs and saved queries that were not loaded.
Outcome run_views(const std::vector<View>& views) { return run(SchemaInputs{&views, nullptr, nullptr, nullptr}); }

// Warnings default to none, and the comparison is made regardless, so a case that lists no
// warnings also demands that there are none.
struct ViewCase {
    const char* name;
    std::vector<View> views;
    Lines errors;
    Lines warnings = {};
};

void expect_cases(const std::vector<ViewCase>& cases) {
    for (const ViewCase& c : cases) {
        // Adds the name of the case to whatever fails inside this round of the loop.
        SCOPED_TRACE(c.name);
        Outcome outcome = run_views(c.views);
        EXPECT_EQ(outcome.errors, c.errors);
        EXPECT_EQ(outcome.warnings, c.warnings);
    }
}

// Looks at the raw text instead of going through run(), because the separator itself is under test
// here.
TEST(ValidatorTest, ErrorsAreJoinedByLineFeedsWithoutTrailingOne) {
    std::vector<View> views = {ViewBuilder("a").no_source(), ViewBuilder("b").no_source()};
    auto result = validate_schema(SchemaInputs{&views, nullptr, nullptr, nullptr}, [](std::string_view) {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "[a] View must have either 'table' or 'sql'\n[b] View must have either 'table' or 'sql'");
    // One named source and one dimension are enough for a valid view; neither measures nor
    // entities are required.
    std::vector<View> good = {ViewBuilder("a").dimension("id")};
    EXPECT_TRUE(validate_schema(SchemaInputs{&good, nullptr, nullptr, nullptr}, [](std::string_view) {}));
}

// Covers the checks that look at one view by itself, plus the one for repeated view names, which
// comes before them. Views carry no file name here, so the messages refer to them by position,
// from <view_0>.
TEST(ValidatorTest, ViewSourcesNamesAndMembers) {
    // A name used three times gives two errors, both against the first use: 0 with 1 and 0 with 2.
    // The second dimension id is reported as a repeat and still checked for its empty expression,
    // whereas a single blank passes as an expression. Among measures, a count and a shift may lack
    // one. Where an entity has both keys and key, only keys is looked up, so the absent key of
    // line raises nothing.
    expect_cases({
        {"valid view", {ViewBuilder("orders").dimension("id").measure(measure("count", MeasureType::Count, std::nullopt))}, {}},
        {"duplicate names before per-view checks",
         {ViewBuilder("orders").no_source(), ViewBuilder("orders").no_source()},
         {"Duplicate view name: 'orders' (in <view_0> and <view_1>)", "[orders] View must have either 'table' or 'sql'",
          "[orders] View must have either 'table' or 'sql'"}},
        {"every repeat is reported",
         {ViewBuilder("a"), ViewBuilder("a"), ViewBuilder("a")},
         {"Duplicate view name: 'a' (in <view_0> and <view_1>)", "Duplicate view name: 'a' (in <view_0> and <view_2>)"}},
        {"table and sql", {ViewBuilder("orders").sql("select 1")}, {"[orders] View cannot have both 'table' and 'sql'"}},
        {"sql alone", {ViewBuilder("orders").no_source().sql("select 1")}, {}},
        {"dimensions",
         {ViewBuilder("orders").dimension("id").dimension("id", "").dimension("blank", " ").dimension("empty", "")},
         {"[orders] Duplicate dimension name: 'id'", "[orders] Dimension 'id' has empty expr",
          "[orders] Dimension 'empty' has empty expr"}},
        {"measures needing an expr",
         {ViewBuilder("orders")
              .measure(measure("rows", MeasureType::Count, std::nullopt))
              .measure(measure("total", MeasureType::Sum, std::nullopt))
              .measure(measure("inherited", MeasureType::Number, std::nullopt))
              .measure(measure("distinct", MeasureType::CountDistinctApprox, std::nullopt))
              .measure(measure("empty_ok", MeasureType::Sum, ""))
              .measure(shift("total_ly", "rows", "1 year"))},
         {"[orders] Measure 'total' of type sum requires an expr", "[orders] Measure 'inherited' of type number requires an expr",
          "[orders] Measure 'distinct' of type count_distinct_approx requires an expr"}},
        {"entity keys must be dimensions, keys winning over key",
         {ViewBuilder("orders")
              .dimension("id")
              .dimension("region")
              .entity(entity("order", EntityType::Primary, "missing"))
              .entity(with_keys(entity("line", EntityType::Primary, "missing"), {"id", "line_no", "region", "other"}))},
         {"[orders] Entity 'order' references key 'missing' which is not a dimension",
          "[orders] Entity 'line' references key 'line_no' which is not a dimension",
          "[orders] Entity 'line' references key 'other' which is not a dimension"}},
        {"per-view checks run view by view",
         {ViewBuilder("a").no_source().dimension("x", ""), ViewBuilder("b").sql("s").measure(measure("m", MeasureType::Max, std::nullopt))},
         {"[a] View must have either 'table' or 'sql'", "[a] Dimension 'x' has empty expr",
          "[b] View cannot have both 'table' and 'sql'", "[b] Measure 'm' of type max requires an expr"}},
    });
}

// A foreign entity without a counterpart leaves the model usable, since just the join is lost, so
// it must not appear among the errors.
TEST(ValidatorTest, ForeignEntityWithoutPrimaryOnlyWarns) {
    // In the second case the primary declaration comes after the view that uses it. The lookup
    // therefore has to know the entities of the whole model before it judges the first view.
    expect_cases({
        {"unmatched foreign entity",
         {ViewBuilder("orders").dimension("id").entity(entity("customer", EntityType::Foreign)).entity(entity("store", EntityType::Foreign))},
         {},
         {"Warning: [orders] Foreign entity 'customer' has no matching primary entity in any view \u2014 join will not be "
          "available\n",
          "Warning: [orders] Foreign entity 'store' has no matching primary entity in any view \u2014 join will not be "
          "available\n"}},
        {"primary declared in a later view",
         {ViewBuilder("orders").dimension("id").entity(entity("customer", EntityType::Foreign)),
          ViewBuilder("customers").dimension("id").entity(entity("customer"))},
         {}},
    });
}

// Only the part before the dot is checked, against entity names, view names and the word
// variables. {{orders.total}} passes although orders declares no measure called total.
TEST(ValidatorTest, MeasureExpressionReferences) {
    // The same unknown prefix is reported for each place it occurs, so bogus gives two errors from
    // one expression. A reference without a dot, such as {{ TABLE }}, is left alone. The accented
    // prefix must appear whole in the message, which fails if names are matched as ASCII letters.
    expect_cases({
        {"known prefixes",
         {ViewBuilder("orders")
              .dimension("id")
              .entity(entity("customer", EntityType::Foreign))
              .measure(measure("a", MeasureType::Number, "{{variables.rate}} * {{ customer.id }} + {{orders.total}}")),
          ViewBuilder("customers").dimension("id").entity(entity("customer"))},
         {}},
        {"unknown prefix once per occurrence, Unicode word characters included",
         {ViewBuilder("orders").measure(
             measure("a", MeasureType::Custom, "SUM({{ bogus.x }}) + {{bogus.y}} + {{ cl\u00e9.z }} + {{ TABLE }}"))},
         {"[orders] Measure 'a' references unknown entity/view 'bogus' in expr",
          "[orders] Measure 'a' references unknown entity/view 'bogus' in expr",
          "[orders] Measure 'a' references unknown entity/view 'cl\u00e9' in expr"}},
        {"dimension expressions and filters are not scanned",
         {ViewBuilder("orders").dimension("d", "{{ bogus.x }}").measure([] {
             // The measure keeps its harmless default expression, so the unknown prefixes sit
             // solely in its filter and in the dimension.
             Measure m = measure("m");
             m.filters = std::vector<MeasureFilter>{{"{{ bogus.y }} > 0", std::nullopt, std::nullopt}};
             return m;
         }())},
         {}},
    });
}

// The lifespan of customer is read from another view, whose rows are grouped by customer's keys
// there. That view must therefore exist, declare the entity and give it as many keys as the
// declaring view does.
TEST(ValidatorTest, LifespanSources) {
    // Three sources for the same foreign entity: events has one key, events2 has two and events0
    // has none.
    View events = ViewBuilder("events").dimension("id").dimension("id2").entity(entity("customer", EntityType::Foreign));
    View events_two_keys = ViewBuilder("events2").dimension("id").dimension("id2").entity(
        with_keys(entity("customer", EntityType::Foreign), {"id", "id2"}));
    View events_no_keys = ViewBuilder("events0").entity(entity("customer", EntityType::Foreign, std::nullopt));
    View customers_template = ViewBuilder("customers").dimension("id");
    // Makes a customers view whose key and lifespan source vary. It works on a copy of the
    // template, so the calls do not influence each other.
    auto customers_from = [&](std::optional<std::string> key, const char* from) {
        View v = customers_template;
        v.entities.push_back(with_lifespan(entity("customer", EntityType::Primary, std::move(key)), from));
        return v;
    };
    // Where events0 or events2 is named, events is in the model too, and its single key would
    // match. The errors show that the view named by from is the one examined, not just some view
    // with the entity. When customer itself has no key there is nothing to compare, so the last
    // case is valid even against two keys.
    expect_cases({
        {"matching keys", {customers_from("id", "events"), events}, {}},
        {"unknown view",
         {customers_from("id", "nowhere")},
         {"[customers] entity 'customer' lifespan `from: nowhere` names a view that does not exist"}},
        {"view without the entity",
         {customers_from("id", "other"), ViewBuilder("other").dimension("id")},
         {"[customers] entity 'customer' lifespan `from: other` must declare the same entity, but view 'other' does not "
          "have entity 'customer'"}},
        {"source entity without keys",
         {customers_from("id", "events0"), events, events_no_keys},
         {"[customers] entity 'customer' lifespan `from: events0` \u2014 entity 'customer' on 'events0' has no keys; "
          "cannot group lifespan aggregation"}},
        {"key counts differ",
         {customers_from("id", "events2"), events, events_two_keys},
         {"[customers] entity 'customer' declares 1 key(s), but `from: events2` declares 2; both must expose the same "
          "number of keys (paired positionally for the cohort JOIN)"}},
        {"own entity without keys is not compared", {customers_from(std::nullopt, "events2"), events, events_two_keys}, {}},
    });
}

// The base must be a plain measure of the same view, the intervals must parse, and a cohort needs
// an entity declared on the view whose lifespan may be declared elsewhere.
TEST(ValidatorTest, ShiftMeasures) {
    // Every case gets an orders view with the dimension id and the plain measure revenue, so a
    // shift of revenue has a proper base and the case adds only what it is about.
    auto orders = [](std::vector<Measure> measures, std::vector<Entity> entities = {}) {
        ViewBuilder builder("orders");
        builder.dimension("id").measure(measure("revenue"));
        for (Measure& m : measures) builder.measure(std::move(m));
        for (Entity& e : entities) builder.entity(std::move(e));
        return View(builder);
    };
    // For a shift over a shift, only the outer one, b, is at fault; a rests on revenue and is
    // fine. The last case breaks all four parts of one measure and expects four errors in the
    // order base, by, maturity, comparable_by, so an early failure must not end the checks for
    // that measure. In the case before it, the lifespan is found on customers although orders' own
    // customer entity has none.
    expect_cases({
        {"valid shift", {orders({shift("revenue_ly", "revenue", "1 year", "30 days")})}, {}},
        {"missing base", {orders({shift("x", "nope", "1 year")})},
         {"[orders] shift measure 'x' references base measure 'nope' which does not exist in this view"}},
        {"shift of a shift", {orders({shift("a", "revenue", "1 year"), shift("b", "a", "1 month")})},
         {"[orders] shift measure 'b' references base 'a', which is itself a shift measure; the base must be a plain measure"}},
        {"invalid by and maturity",
         {orders({shift("x", "revenue", "1 fortnight", "soon")})},
         {"[orders] shift measure 'x' has an invalid `by`: unknown interval unit 'fortnight' in '1 fortnight'",
          "[orders] shift measure 'x' has an invalid `maturity`: invalid interval 'soon': expected \"<int> <unit>\" (e.g. "
          "\"1 year\")"}},
        {"negative by", {orders({shift("x", "revenue", "-1 year")})},
         {"[orders] shift measure 'x' has an invalid `by`: interval count must be non-negative, got '-1 year'"}},
        {"comparable_by naming no entity of the view",
         {orders({shift("x", "revenue", "1 year", std::nullopt, "customer")}),
          ViewBuilder("customers").dimension("id").entity(with_lifespan(entity("customer")))},
         {"[orders] shift measure 'x' is `comparable_by: customer`, but no entity named 'customer' is declared on this view."}},
        {"comparable_by entity without lifespan anywhere",
         {orders({shift("x", "revenue", "1 year", std::nullopt, "customer")}, {entity("customer", EntityType::Foreign)}),
          ViewBuilder("customers").dimension("id").entity(entity("customer"))},
         {"[orders] shift measure 'x' is `comparable_by: customer`, but entity 'customer' does not declare a `lifespan` "
          "(needed to derive the cohort)."}},
        {"comparable_by entity with lifespan on another view",
         {orders({shift("x", "revenue", "1 year", std::nullopt, "customer")}, {entity("customer", EntityType::Foreign)}),
          ViewBuilder("customers").dimension("id").entity(with_lifespan(entity("customer")))},
         {}},
        {"every sub-check reports",
         {orders({shift("x", "nope", "1", "1 eon", "ghost")})},
         {"[orders] shift measure 'x' references base measure 'nope' which does not exist in this view",
          "[orders] shift measure 'x' has an invalid `by`: invalid interval '1': expected \"<int> <unit>\" (e.g. \"1 year\")",
          "[orders] shift measure 'x' has an invalid `maturity`: unknown interval unit 'eon' in '1 eon'",
          "[orders] shift measure 'x' is `comparable_by: ghost`, but no entity named 'ghost' is declared on this view."}},
    });
}

// A parent belongs on a primary entity, must itself be primary somewhere, and must not lead back
// to where the chain began.
TEST(ValidatorTest, EntityParents) {
    // In the first case account exists as a primary entity, so the foreign declaration is the sole
    // problem. In the second, account is declared but only as foreign, which fails the parent
    // check and also brings the usual warning. The cycle is reported once for the model, without a
    // view name, and starts at account although customer is declared first.
    expect_cases({
        {"parent on a foreign entity",
         {ViewBuilder("orders").dimension("id").entity(with_parent(entity("customer", EntityType::Foreign), "account")),
          ViewBuilder("accounts").dimension("id").entity(entity("account")),
          ViewBuilder("customers").dimension("id").entity(entity("customer"))},
         {"[orders] entity 'customer' declares `parent: account` but is not a primary entity. The parent relationship is "
          "intrinsic to the entity and belongs on its primary declaration; foreign declarations are usages and cannot "
          "carry `parent:`."}},
        {"dead-end parent",
         {ViewBuilder("customers").dimension("id").entity(with_parent(entity("customer"), "account")),
          ViewBuilder("accounts").dimension("id").entity(entity("account", EntityType::Foreign))},
         {"[customers] entity 'customer' declares `parent: account` but no view declares 'account' as a primary entity. "
          "The hierarchy dead-ends; the chain cannot be walked."},
         {"Warning: [accounts] Foreign entity 'account' has no matching primary entity in any view \u2014 join will not "
          "be available\n"}},
        {"parent cycle",
         {ViewBuilder("customers").dimension("id").entity(with_parent(entity("customer"), "account")),
          ViewBuilder("accounts").dimension("id").entity(with_parent(entity("account"), "customer"))},
         {"entity parent hierarchy has a cycle: account \u2192 customer \u2192 account"}},
    });
}

// A measure is promoted from its own view to the views of entities it can reach: through orders'
// foreign customer to customers, and on through customer's parent to accounts. None of what is
// expected here is an error.
TEST(ValidatorTest, PromotionWarningsShadowsFirstThenMultipleSources) {
    // accounts has its own revenue, which hides the revenue coming from both orders and returns.
    // customers has its own tax, which hides the one from orders, but no revenue, so there the two
    // promoted ones compete. stores takes no part and only supplies an unmatched foreign entity.
    std::vector<View> views = {
        ViewBuilder("orders").dimension("id").entity(entity("customer", EntityType::Foreign)).measure(measure("revenue")).measure(measure("tax")),
        ViewBuilder("returns").dimension("id").entity(entity("customer", EntityType::Foreign)).measure(measure("revenue")),
        ViewBuilder("customers")
            .dimension("id")
            .entity(with_parent(entity("customer"), "account"))
            .measure(measure("tax")),
        ViewBuilder("accounts").dimension("id").entity(entity("account")).measure(measure("revenue")),
        ViewBuilder("stores").dimension("id").entity(entity("store", EntityType::Foreign)),
    };
    Outcome outcome = run_views(views);
    EXPECT_EQ(outcome.errors, Lines{});
    // The warnings come grouped by kind: unmatched entities, then hidden measures, then measures
    // with several sources. Among the hidden ones accounts precedes customers, which is not the
    // order of declaration. The hidden revenue on accounts has two sources too, but is not listed
    // again as ambiguous.
    EXPECT_EQ(outcome.warnings,
              (Lines{
                  "Warning: [stores] Foreign entity 'store' has no matching primary entity in any view \u2014 join will "
                  "not be available\n",
                  "Warning: [accounts] explicit measure 'revenue' shadows promoted measure(s) from "
                  "orders[customer\u2192account], returns[customer\u2192account] \u2014 the induced measure is not exposed. "
                  "Ask for it on its own view ('orders.revenue'); to silence this warning, give the explicit measure "
                  "another name.\n",
                  "Warning: [customers] explicit measure 'tax' shadows promoted measure(s) from orders[customer] \u2014 the "
                  "induced measure is not exposed. Ask for it on its own view ('orders.tax'); to silence this warning, "
                  "give the explicit measure another name.\n",
                  "Warning: [customers] measure 'revenue' is induced from multiple source views (orders[customer], "
                  "returns[customer]). Queries must use `through` to disambiguate.\n",
              }));
}

// The number of coefficients has to suit the form: one for a linear or square root form and when
// no form is given, two for the quadratic ones, three for cubic. Giving none is also accepted.
TEST(ValidatorTest, DriverCoefficients) {
    // The view declares units, so the drivers refer to a measure that exists and the cases are
    // about the coefficients alone.
    auto view_with = [](std::vector<Driver> drivers) {
        return View(ViewBuilder("sales").measure(measure("units")).measure(with_drivers("revenue", std::move(drivers))));
    };
    // Errors of this kind name the driver by its measure, so several faulty drivers on units share
    // this beginning and are told apart by their order.
    const std::string prefix = "[sales] measure 'revenue' driver 'units' ";
    // A single coefficient counts as one, hence the error for a quadratic form with 3.0: it has 1
    // and needs 2. An empty list counts as 0 and is an error, unlike a list that was not given.
    // With both written, the conflict is reported and no count is added to it.
    expect_cases({
        {"consistent drivers",
         {view_with({driver("units", std::nullopt, std::nullopt, std::nullopt), driver("units", std::nullopt, 2.0, std::nullopt),
                     driver("units", DriverForm::Cubic, std::nullopt, std::vector<double>{1, 2, 3}),
                     driver("units", DriverForm::LinearLogQuadratic, std::nullopt, std::vector<double>{1, 2}),
                     driver("units", DriverForm::Cubic, std::nullopt, std::nullopt)})},
         {}},
        {"both given",
         {view_with({driver("units", DriverForm::Linear, 1.0, std::vector<double>{1})})},
         {prefix + "declares both `coefficient:` and `coefficients:` \u2014 write one, since which of them the forecast used "
                   "would be unknowable"}},
        {"counts that do not fit the form",
         {view_with({driver("units", DriverForm::Cubic, std::nullopt, std::vector<double>{1, 2}),
                     driver("units", DriverForm::Quadratic, 3.0, std::nullopt),
                     driver("units", std::nullopt, std::nullopt, std::vector<double>{1, 2}),
                     driver("units", DriverForm::Sqrt, std::nullopt, std::vector<double>{})})},
         {prefix + "declares 2 coefficient(s) but this `form:` needs 3", prefix + "declares 1 coefficient(s) but this `form:` needs 2",
          prefix + "declares 2 coefficient(s) but this `form:` needs 1", prefix + "declares 0 coefficient(s) but this `form:` needs 1"}},
    });
}

// Once past the repeated names, the errors expected here are grouped by check and not by view:
// expression references, lifespans, shifts, parents and then drivers.
TEST(ValidatorTest, ChecksRunInTheirOrderAcrossViews) {
    // View a is wrong in several ways and b in two, so that their errors interleave: both unknown
    // references come first, a before b, and a's parent and driver errors follow b's shift error.
    // The third view has the name of the first and nothing else to report. The driver names x,
    // which is no measure here, yet only its coefficients are complained about.
    std::vector<View> views = {
        ViewBuilder("a")
            .dimension("id")
            .measure(with_drivers("m", {driver("x", std::nullopt, 1.0, std::vector<double>{1})}))
            .measure(measure("r", MeasureType::Sum, "{{ nope.x }}"))
            .entity(with_parent(entity("e"), "ghost"))
            .entity(with_lifespan(entity("f"), "missing")),
        ViewBuilder("b").dimension("id").measure(shift("s", "none", "1 year")).measure(measure("r", MeasureType::Sum, "{{ nope.y }}")),
        ViewBuilder("a"),
    };
    Outcome outcome = run_views(views);
    EXPECT_EQ(outcome.errors,
              (Lines{
                  "Duplicate view name: 'a' (in <view_0> and <view_2>)",
                  "[a] Measure 'r' references unknown entity/view 'nope' in expr",
                  "[b] Measure 'r' references unknown entity/view 'nope' in expr",
                  "[a] entity 'f' lifespan `from: missing` names a view that does not exist",
                  "[b] shift measure 's' references base measure 'none' which does not exist in this view",
                  "[a] entity 'e' declares `parent: ghost` but no view declares 'ghost' as a primary entity. The hierarchy "
                  "dead-ends; the chain cannot be walked.",
                  "[a] measure 'm' driver 'x' declares both `coefficient:` and `coefficients:` \u2014 write one, since which of "
                  "them the forecast used would be unknowable",
              }));
}

TEST(ValidatorTest, Topics) {
    std::vector<View> views = {ViewBuilder("orders").dimension("id")};
    // The list holds the topic's views and the text after it is its base view. This one is
    // correct, so it must leave no trace in the errors.
    Topic good{"sales", std::nullopt, {"orders"}, "orders", std::nullopt, std::nullopt, std::nullopt};
    // tickets is unknown both as a listed view and as the base view. It is reported once for each
    // role, the listed views first.
    Topic bad{"ops", std::nullopt, {"orders", "tickets", "shifts"}, "tickets", std::nullopt, std::nullopt, std::nullopt};
    std::vector<Topic> topics = {good, bad};
    Outcome outcome = run(SchemaInputs{&views, &topics, nullptr, nullptr});
    EXPECT_EQ(outcome.errors, (Lines{"[topic:ops] References unknown view: 'tickets'", "[topic:ops] References unknown view: 'shifts'",
                                     "[topic:ops] base_view 'tickets' is not a known view"}));
}

// The kind is left at its default, which the validator treats as custom. Parameters get default
// settings, because for these tests it matters only that their names are declared.
Motif custom_motif(std::string name, std::vector<MotifOutputColumn> outputs, std::vector<std::string> params = {}) {
    Motif m;
    m.name = std::move(name);
    m.outputs = std::move(outputs);
    for (std::string& p : params) m.params.emplace_back(std::move(p), MotifParam{});
    return m;
}

// Carries just a name and a kind. Having no outputs is an error for a custom motif but not for
// this kind.
Motif builtin_file_motif(std::string name) {
    Motif m;
    m.name = std::move(name);
    m.kind = MotifKind::Builtin;
    return m;
}

// Names used in output expressions must be declared as parameters, apart from measure, time,
// dimensions, window and threshold, which the first case uses undeclared.
TEST(ValidatorTest, Motifs) {
    std::vector<View> views = {ViewBuilder("orders").dimension("id")};
    struct Case {
        const char* name;
        std::vector<Motif> motifs;
        Lines errors;
    };
    // An undeclared name is reported per occurrence and printed without the spaces it had inside
    // the braces, so \"{{ limit }} * {{limit}}\" gives the same line twice. The second growth is
    // reported as a repeat and again as unknown, so one finding does not suppress the other. A
    // custom motif may take the builtin name rank, and YOY fails because builtin names are matched
    // with their case.
    const std::vector<Case> cases = {
        {"implicit and declared params",
         {custom_motif("ratio", {{"r", "{{ measure }} / {{window}} + {{ limit }} + {{time}}{{dimensions}}{{threshold}}"}}, {"limit"}),
          builtin_file_motif("rank"), builtin_file_motif("yoy")},
         {}},
        {"undeclared params once per occurrence",
         {custom_motif("ratio", {{"a", "{{ limit }} * {{limit}}"}, {"b", "{{ measure }} + {{ cap }}"}})},
         {"[motif:ratio] outputs column 'a' references undeclared param '{{limit}}' in expr",
          "[motif:ratio] outputs column 'a' references undeclared param '{{limit}}' in expr",
          "[motif:ratio] outputs column 'b' references undeclared param '{{cap}}' in expr"}},
        {"custom motif without outputs", {custom_motif("empty", {})},
         {"[motif:empty] Custom motif must have at least one 'outputs' entry"}},
        {"duplicate and unknown builtin",
         {builtin_file_motif("growth"), builtin_file_motif("growth"), custom_motif("rank", {}), builtin_file_motif("YOY")},
         {"[motif:growth] Unknown builtin motif name", "[motif:growth] Duplicate motif name",
          "[motif:growth] Unknown builtin motif name", "[motif:rank] Custom motif must have at least one 'outputs' entry",
          "[motif:YOY] Unknown builtin motif name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The motifs are lent by pointer for the length of this call. Warnings are not compared
        // here.
        Outcome outcome = run(SchemaInputs{&views, nullptr, &c.motifs, nullptr});
        EXPECT_EQ(outcome.errors, c.errors);
    }
}

// The steps get empty queries, since the checks below concern their names and number. An omitted
// inline query is an empty request, which counts as none.
SavedQuery saved_query(std::string name, std::vector<std::string> step_names, QueryRequest inline_query = {}) {
    SavedQuery q;
    q.name = std::move(name);
    for (std::string& step : step_names) q.steps.push_back(SavedQueryStep{std::move(step), QueryRequest{}, std::nullopt});
    q.query = std::move(inline_query);
    return q;
}

// A saved query needs a step or something to ask for. Measures alone or dimensions alone will do,
// but a filter by itself selects nothing and is treated like an empty query.
TEST(ValidatorTest, SavedQueries) {
    std::vector<View> views = {ViewBuilder("orders").dimension("id")};
    QueryRequest measures_only;
    measures_only.measures = {"orders.count"};
    QueryRequest dimensions_only;
    dimensions_only.dimensions = {"orders.id"};
    QueryRequest filters_only;
    filters_only.filters = {QueryFilter{"orders.id", FilterOperator::Set, {}, std::nullopt, std::nullopt}};
    // The step name load occurs three times and gives two errors, one for each repeat. The step
    // queries are empty, and that is not reported.
    std::vector<SavedQuery> queries = {
        saved_query("inline", {}, measures_only),
        saved_query("inline_dims", {}, dimensions_only),
        saved_query("filters", {}, filters_only),
        saved_query("steps", {"load", "compare", "load", "load"}),
        saved_query("nothing", {}),
    };
    Outcome outcome = run(SchemaInputs{&views, nullptr, nullptr, &queries});
    EXPECT_EQ(outcome.errors, (Lines{"[query:filters] Query must have at least one step or inline query fields",
                                     "[query:steps] Duplicate step name: 'load'", "[query:steps] Duplicate step name: 'load'",
                                     "[query:nothing] Query must have at least one step or inline query fields"}));
}

// A null pointer means the records were not loaded, so their checks are left out; the same
// records, once passed, have to be reported.
TEST(ValidatorTest, RecordKindsThatWereNotLoadedAreSkipped) {
    std::vector<View> views = {ViewBuilder("orders").dimension("id")};
    std::vector<Topic> topics = {Topic{"t", std::nullopt, {"nowhere"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    std::vector<Motif> motifs = {custom_motif("m", {})};
    std::vector<SavedQuery> queries = {saved_query("q", {})};
    // The topic, the motif and the saved query contain one mistake each. The first call withholds
    // them and must find nothing; the second passes them and expects three errors in the order
    // topics, motifs, queries.
    EXPECT_EQ(run(SchemaInputs{&views, nullptr, nullptr, nullptr}).errors, Lines{});
    EXPECT_EQ(run(SchemaInputs{&views, &topics, &motifs, &queries}).errors,
              (Lines{"[topic:t] References unknown view: 'nowhere'", "[motif:m] Custom motif must have at least one 'outputs' entry",
                     "[query:q] Query must have at least one step or inline query fields"}));
}

}  // namespace
}  // namespace tessera
