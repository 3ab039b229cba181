/*
 * Pins down how YAML text becomes views, topics, motifs and saved queries, and the exact wording
 * of the errors when it does not. Each text is parsed into a new Document by fresh, which returns
 * either the record or an error string. Tests of good input look at the record's fields, above all
 * at defaults and at the difference between absent, null and empty. Tests of bad input run tables
 * through expect_errors, which compares whole messages: the path to the fault, the fault itself,
 * and its line and column. Changing a message or a position in a reader therefore means changing
 * these tables.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "model/readers/motif_reader.h"
#include "model/readers/saved_query_reader.h"
#include "model/readers/topic_reader.h"
#include "model/readers/view_reader.h"

namespace tessera {
namespace {

// Reads one text into a document of its own.
template <auto Read>
auto fresh(std::string_view text) {
    // The document is destroyed on return, and often the text soon after, while the tests go on
    // using the result. A record must therefore own its strings and not point into either of them.
    Document document;
    return Read(text, document);
}

// The message is compared in full, so a case also fixes the path prefix and the position, not just
// the kind of fault.
struct ErrorCase {
    std::string text;
    std::string message;
};

// Read is any callable that takes a text and returns a record or an error string. ASSERT_FALSE
// needs a function returning void, and it leaves only this helper: a text that is wrongly accepted
// skips the remaining cases, while the calling test continues. A wrong message does not stop the
// loop.
template <class Read>
void expect_errors(Read read, const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        auto record = read(c.text);
        ASSERT_FALSE(record) << c.text;
        EXPECT_EQ(record.error(), c.message) << c.text;
    }
}

// Returns the view of a text that should be good. ASSERT can't be used in a function that returns
// a value, so after a failure the caller carries on with a default RawView. That is why tests
// check a list's size with ASSERT before they index it.
RawView view_ok(const std::string& text) {
    auto view = fresh<read_view>(text);
    // The error is only asked for when there is no view; on success an empty string stands in for
    // it.
    EXPECT_TRUE(view) << text << "\n" << (view ? "" : view.error());
    return view ? std::move(*view) : RawView{};
}

// Only the name is required. Lists that are left out come back empty, so code can loop over them
// without a check, while single values that are left out are unset optionals and have to be tested
// first.
TEST(ViewReaderTest, ViewWithOnlyANameHasEmptyListsAndNoSource) {
    RawView view = view_ok("name: orders\n");
    EXPECT_EQ(view.name, "orders");
    EXPECT_FALSE(view.table);
    EXPECT_FALSE(view.sql);
    EXPECT_FALSE(view.description);
    EXPECT_TRUE(view.entities.empty());
    EXPECT_TRUE(view.dimensions.empty());
    EXPECT_TRUE(view.measures.empty());
    EXPECT_TRUE(view.segments.empty());
    EXPECT_TRUE(view.pre_aggregations.empty());
    EXPECT_FALSE(view.refresh_key);
    EXPECT_FALSE(view.meta);
}

// Text fields of a view, its segments and its pre-aggregations keep a plain scalar as it was
// spelled: `1.50` stays \"1.50\" and is not shortened to 1.5. Null, written `~` or `null`, leaves
// the field unset, whereas `''` sets it to an empty string. The unknown key is skipped together
// with everything nested in it.
TEST(ViewReaderTest, ViewKeysAcceptAnyPlainScalarAsText) {
    RawView view = view_ok(
        "name: 123\ndescription: true\nlabel: 1.50\ntable: ~\nsql: ''\ndialect: null\n"
        "segments:\n  - name: 7\n    expr: false\npre_aggregations:\n  - name: p\n    dimensions: [1, x]\n"
        "meta:\n  tags: [1, two]\nunknown_key: {anything: [1, 2]}\n");
    EXPECT_EQ(view.name, "123");
    EXPECT_EQ(view.description, "true");
    EXPECT_EQ(view.label, "1.50");
    EXPECT_FALSE(view.table);
    // Comparing an optional with a value is true only when it is set, so this line also proves
    // that the empty string was kept and not treated as absent.
    EXPECT_EQ(view.sql, "");
    EXPECT_FALSE(view.dialect);
    ASSERT_EQ(view.segments.size(), 1u);
    EXPECT_EQ(view.segments[0].name, "7");
    EXPECT_EQ(view.segments[0].expr, "false");
    ASSERT_EQ(view.pre_aggregations.size(), 1u);
    EXPECT_EQ(view.pre_aggregations[0].dimensions, (std::vector<std::string>{"1", "x"}));
    EXPECT_TRUE(view.pre_aggregations[0].measures.empty());
    ASSERT_TRUE(view.meta);
    EXPECT_EQ(view.meta->at("tags"), (std::vector<std::string>{"1", "two"}));
}

// An entity without a type becomes Primary. A single `key` and a list of `keys` land in separate
// fields. In a lifespan only `start` is required, as the entity error cases below show, so `end`
// stays unset here.
TEST(ViewReaderTest, EntityDefaultsAndFields) {
    RawView view = view_ok(
        "name: v\nentities:\n  - name: order\n    key: id\n"
        "  - name: customer\n    type: foreign\n    keys: [a, b]\n    parent: org\n"
        "    lifespan: {start: created_at, from: events}\n    meta: {team: [x]}\n");
    ASSERT_EQ(view.entities.size(), 2u);
    const auto& first = std::get<Entity>(view.entities[0]);
    EXPECT_EQ(first.type, EntityType::Primary);
    EXPECT_EQ(first.key, "id");
    const auto& second = std::get<Entity>(view.entities[1]);
    EXPECT_EQ(second.type, EntityType::Foreign);
    EXPECT_EQ(second.keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(second.parent, "org");
    ASSERT_TRUE(second.lifespan);
    EXPECT_EQ(second.lifespan->start, "created_at");
    EXPECT_FALSE(second.lifespan->end);
    EXPECT_EQ(second.lifespan->from, "events");
    EXPECT_EQ(second.meta->at("team"), std::vector<std::string>{"x"});
}

// Flags such as sub_query have three states: unset when the key is missing, as for `id`, and true
// or false when written, as for `total`. The expr `\"1\"` is quoted because a dimension takes only
// a string there; a bare 1 is refused. The unknown key `owner` is ignored.
TEST(ViewReaderTest, DimensionFields) {
    RawView view = view_ok(
        "name: v\ndimensions:\n  - name: id\n    type: number\n    expr: \"1\"\n    primary_key: true\n"
        "    samples: [a]\n    owner: ignored\n  - name: total\n    type: geo\n    expr: x\n    sub_query: false\n"
        "    inherits_from: globals.semantics.dimensions.total\n");
    ASSERT_EQ(view.dimensions.size(), 2u);
    const auto& id = std::get<Dimension>(view.dimensions[0]);
    EXPECT_EQ(id.type, DimensionType::Number);
    EXPECT_EQ(id.expr, "1");
    EXPECT_EQ(id.primary_key, true);
    // This tests that the optional is unset. The check on total.sub_query further down compares
    // with false instead, which holds only if the flag was written.
    EXPECT_FALSE(id.sub_query);
    EXPECT_EQ(id.samples, std::vector<std::string>{"a"});
    const auto& total = std::get<Dimension>(view.dimensions[1]);
    EXPECT_EQ(total.type, DimensionType::Geo);
    EXPECT_EQ(total.sub_query, false);
    EXPECT_EQ(total.inherits_from, "globals.semantics.dimensions.total");
}

// The keys present decide what an entry becomes. With a name and a type it is a Measure of that
// type. With a name and inherits_from but no type it is a Measure whose type falls back to Number.
// With inherits_from and no name it is an InheritRef, even if an unknown key such as `owner`
// stands beside it.
TEST(ViewReaderTest, MeasureTypeRuleAndForms) {
    RawView view = view_ok(
        "name: v\nmeasures:\n"
        "  - name: revenue\n    type: sum\n    expr: amount\n"
        "  - name: ratio\n    inherits_from: globals.semantics.measures.ratio\n"
        "  - inherits_from: globals.semantics.measures.count\n    owner: x\n"
        "  - name: avg_amount\n    type: average\n    filters:\n      - expr: \"{CUBE}.ok\"\n"
        "    rolling_window: {trailing: 7 day}\n");
    ASSERT_EQ(view.measures.size(), 4u);
    EXPECT_EQ(std::get<Measure>(view.measures[0]).type, MeasureType::Sum);
    const auto& ratio = std::get<Measure>(view.measures[1]);
    EXPECT_EQ(ratio.type, MeasureType::Number);
    EXPECT_FALSE(ratio.expr);
    EXPECT_EQ(ratio.inherits_from, "globals.semantics.measures.ratio");
    // ASSERT comes first because std::get throws when the variant holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<InheritRef>(view.measures[2]));
    EXPECT_EQ(std::get<InheritRef>(view.measures[2]).inherits_from, "globals.semantics.measures.count");
    const auto& avg = std::get<Measure>(view.measures[3]);
    EXPECT_EQ(avg.type, MeasureType::Average);
    ASSERT_TRUE(avg.filters);
    EXPECT_EQ(avg.filters->at(0).expr, "{CUBE}.ok");
    EXPECT_EQ(avg.rolling_window->trailing, "7 day");
    EXPECT_FALSE(avg.rolling_window->leading);
}

// Checks each spelling in both directions: the reader turns the text into the enum value, and
// measure_type_name turns it back into the same text. A new type needs a row here, and the list of
// expected variants in the message for `type: avg` below has to grow with it.
TEST(ViewReaderTest, MeasureTypeSpellings) {
    const std::vector<std::pair<std::string, MeasureType>> cases = {
        {"count", MeasureType::Count},
        {"sum", MeasureType::Sum},
        {"average", MeasureType::Average},
        {"min", MeasureType::Min},
        {"max", MeasureType::Max},
        {"count_distinct", MeasureType::CountDistinct},
        {"count_distinct_approx", MeasureType::CountDistinctApprox},
        {"median", MeasureType::Median},
        {"custom", MeasureType::Custom},
        {"number", MeasureType::Number},
    };
    for (const auto& [spelling, type] : cases) {
        RawView view = view_ok("name: v\nmeasures:\n  - name: m\n    type: " + spelling + "\n");
        ASSERT_EQ(view.measures.size(), 1u);
        EXPECT_EQ(std::get<Measure>(view.measures[0]).type, type) << spelling;
        EXPECT_EQ(measure_type_name(type), spelling);
    }
}

// The first driver gives only a measure and numbers, so it shows the defaults; the second sets the
// choices itself. The form has no default and stays unset.
TEST(ViewReaderTest, DriverAndShiftDefaults) {
    RawView view = view_ok(
        "name: v\nmeasures:\n  - name: growth\n    type: number\n    expr: x\n"
        "    shift: {measure: revenue, by: 1 year}\n"
        "    drivers:\n      - measure: spend\n        coefficient: 2\n        lag: 3\n"
        "      - measure: visits\n        direction: negative\n        strength: weak\n        confidence: low\n"
        "        form: log-log\n        coefficients: [1, 2.5, -3]\n        intercept: -0.5\n        refs: [r]\n");
    const auto& m = std::get<Measure>(view.measures.at(0));
    ASSERT_TRUE(m.shift);
    EXPECT_EQ(m.shift->by, "1 year");
    // The shift in the text has no direction, so it looks to the prior period by default.
    // comparable_by has no default and is left unset.
    EXPECT_EQ(m.shift->direction, ShiftDirection::Prior);
    EXPECT_FALSE(m.shift->comparable_by);
    ASSERT_EQ(m.drivers->size(), 2u);
    const Driver& spend = m.drivers->at(0);
    EXPECT_EQ(spend.direction, DriverDirection::Unknown);
    EXPECT_EQ(spend.strength, DriverStrength::Moderate);
    EXPECT_EQ(spend.confidence, DriverConfidence::Medium);
    EXPECT_FALSE(spend.form);
    // A whole number is accepted where a double is stored: 2 becomes 2.0 here, and -3 in the list
    // below becomes -3.0. The lag is stricter and takes only integers from zero up.
    EXPECT_EQ(spend.coefficient, 2.0);
    EXPECT_EQ(spend.lag, 3u);
    const Driver& visits = m.drivers->at(1);
    EXPECT_EQ(visits.direction, DriverDirection::Negative);
    EXPECT_EQ(visits.strength, DriverStrength::Weak);
    EXPECT_EQ(visits.confidence, DriverConfidence::Low);
    EXPECT_EQ(visits.form, DriverForm::LogLog);
    EXPECT_EQ(visits.coefficients, (std::vector<double>{1.0, 2.5, -3.0}));
    EXPECT_EQ(visits.intercept, -0.5);
}

// A refresh key is a map with one key, and that key picks the kind while its value becomes the
// text: `every: 1 hour` gives Every with \"1 hour\", and `sql: SELECT 1` gives Sql. Null means
// there is no refresh key, whether written as `~` or left blank after the colon. An empty map is
// not the same as null; it is an error, tested below.
TEST(ViewReaderTest, RefreshKeys) {
    RawView view = view_ok(
        "name: v\nrefresh_key:\n  every: 1 hour\npre_aggregations:\n  - name: p\n    refresh_key: {sql: SELECT 1}\n"
        "  - name: q\n    refresh_key: ~\n");
    ASSERT_TRUE(view.refresh_key);
    EXPECT_EQ(view.refresh_key->kind, RefreshKey::Kind::Every);
    EXPECT_EQ(view.refresh_key->text, "1 hour");
    EXPECT_EQ(view.pre_aggregations[0].refresh_key->kind, RefreshKey::Kind::Sql);
    EXPECT_EQ(view.pre_aggregations[0].refresh_key->text, "SELECT 1");
    EXPECT_FALSE(view.pre_aggregations[1].refresh_key);
    EXPECT_FALSE(view_ok("name: v\nrefresh_key:\n").refresh_key);
}

// Lines and columns count from 1, list indexes in the path from 0. A wrong type points at the
// value: in `name: [a]` the bracket is column 7, after the six characters of `name: `. A missing
// field points at the start of the map that lacks it, and a duplicate at the second key; both
// carry the path of that map, not of the field. An empty text, a bare `---` and an explicit `~`
// give three different messages.
TEST(ViewReaderTest, ViewErrors) {
    expect_errors(
        fresh<read_view>,
        {
            {"", "EOF while parsing a value"},
            {"name: a\n---\nname: b\n", "deserializing from YAML containing more than one document is not supported"},
            {"description: x\n", "missing field `name` at line 1 column 1"},
            {"---\n", "missing field `name` at line 2 column 1"},
            {"name: a\nname: b\n", "duplicate field `name` at line 2 column 1"},
            {"name: [a]\n", "name: invalid type: sequence, expected a string at line 1 column 7"},
            {"- name: a\n", "invalid type: sequence, expected struct RawView at line 1 column 1"},
            {"hello\n", "invalid type: string \"hello\", expected struct RawView at line 1 column 1"},
            {"~\n", "invalid type: null, expected struct RawView at line 1 column 1"},
            {"name: v\ndescription: {a: 1}\n", "description: invalid type: map, expected a string at line 2 column 14"},
            {"name: v\nmeasures: many\n",
             "measures: invalid type: string \"many\", expected a sequence at line 2 column 11"},
            {"name: v\nsegments: ~\n", "segments: invalid type: null, expected a sequence at line 2 column 11"},
            {"name: v\nsegments:\n  - name: s\n", "segments[0]: missing field `expr` at line 3 column 5"},
            {"name: v\nsegments:\n  - name: s\n    expr: x\n    name: t\n",
             "segments[0]: duplicate field `name` at line 5 column 5"},
            {"name: v\nsegments:\n  - name: s\n    expr: [x]\n",
             "segments[0].expr: invalid type: sequence, expected a string at line 4 column 11"},
            {"name: v\npre_aggregations:\n  - dimensions: [a]\n",
             "pre_aggregations[0]: missing field `name` at line 3 column 5"},
            {"name: v\npre_aggregations:\n  - name: p\n    measures: m\n",
             "pre_aggregations[0].measures: invalid type: string \"m\", expected a sequence at line 4 column 15"},
            {"name: v\nmeta:\n  tags: x\n",
             "meta.tags: invalid type: string \"x\", expected a sequence at line 3 column 9"},
            {"name: v\nmeta: [x]\n", "meta: invalid type: sequence, expected a map at line 2 column 7"},
            {"name: v\n[a]: 1\n", "invalid type: sequence, expected field identifier at line 2 column 1"},
        });
}

// Faults in the choice of keys point at the start of the map, so in `refresh_key: {}` the position
// is column 14, after thirteen characters. With a bad value the path gains the key and the
// position moves to the value: in `{sql: [a]}` the inner bracket is column 20.
TEST(ViewReaderTest, RefreshKeyErrors) {
    expect_errors(
        fresh<read_view>,
        {
            {"name: v\nrefresh_key: {}\n",
             "refresh_key: refresh_key must have exactly one of `sql` or `every` keys at line 2 column 14"},
            {"name: v\nrefresh_key:\n  sql: a\n  every: b\n",
             "refresh_key: refresh_key must have exactly one of `sql` or `every`, not both at line 3 column 3"},
            {"name: v\nrefresh_key: {sql: a, cron: b}\n",
             "refresh_key: refresh_key has unknown key `cron`; only `sql` or `every` are allowed at line 2 column 14"},
            {"name: v\nrefresh_key: [a]\n", "refresh_key: invalid type: sequence, expected a map at line 2 column 14"},
            {"name: v\nrefresh_key: {sql: [a]}\n",
             "refresh_key.sql: invalid type: sequence, expected a string at line 2 column 20"},
            {"name: v\npre_aggregations:\n  - name: p\n    refresh_key: {}\n",
             "pre_aggregations[0].refresh_key: refresh_key must have exactly one of `sql` or `every` keys at line 4 "
             "column 18"},
        });
}

std::string one_entry(const std::string& list, const std::string& entry) {
    return "name: v\n" + list + ":\n  - " + entry + "\n";
}

// The entry's own message, then what its inline form found wrong, in words.
TEST(ViewReaderTest, EntriesThatFitNeitherForm) {
    // Builds the fixed first half of the message for one kind of list and returns a function that
    // adds the detail. The position in the first half is that of the entry, the same for all
    // entries made by one_entry; the detail brings its own, more exact one.
    auto entry = [](std::string_view list, std::string_view item) {
        // Captures by value, because list and item are parameters that are gone by the time the
        // returned function is called. The copied views stay valid since the arguments are string
        // literals.
        return [=](std::string_view detail) {
            return fmt::format("{}[0]: data did not match any variant of untagged enum {} at line 3 column 5; {}", list,
                               item, detail);
        };
    };
    const auto entity = entry("entities", "EntityItem");
    const auto dimension = entry("dimensions", "DimensionItem");
    const auto measure = entry("measures", "MeasureItem");
    // Text is stricter here than in the view's own keys: `expr: 1` is refused in a dimension or
    // measure, though a segment accepts `expr: false`. Quoting works the other way round, so
    // `\"true\"` is no boolean and `\"2\"` no number. For the lag, -1 is an invalid value, being
    // an integer outside the range, while 1.5 is an invalid type. Only the detail names the path
    // inside the entry, for example `drivers[0].lag`.
    expect_errors(
        fresh<read_view>,
        {
            {one_entry("entities", "{name: e, type: secondary}"), entity("as an entity: type: unknown variant `secondary`, expected `primary` or `foreign` at line 3 column 21")},
            {one_entry("entities", "{name: e, type: ~}"), entity("as an entity: type: invalid type: null, expected enum EntityType at line 3 column 21")},
            {one_entry("entities", "{name: e, keys: [1]}"), entity("as an entity: keys[0]: invalid type: integer `1`, expected a string at line 3 column 22")},
            {one_entry("entities", "{name: e, lifespan: {end: x}}"), entity("as an entity: lifespan: missing field `start` at line 3 column 25")},
            {one_entry("entities", "{type: primary}"), entity("as an entity: missing field `name` at line 3 column 5")},
            {one_entry("entities", "e"), entity("as an entity: invalid type: string \"e\", expected struct Entity at line 3 column 5")},
            {one_entry("dimensions", "{name: d, type: string, expr: 1}"), dimension("as a dimension: expr: invalid type: integer `1`, expected a string at line 3 column 35")},
            {one_entry("dimensions", "{name: true, type: string, expr: x}"), dimension("as a dimension: name: invalid type: boolean `true`, expected a string at line 3 column 12")},
            {one_entry("dimensions", "{name: d, type: string, expr: ~}"), dimension("as a dimension: expr: invalid type: null, expected a string at line 3 column 35")},
            {one_entry("dimensions", "{name: d, type: text, expr: x}"), dimension("as a dimension: type: unknown variant `text`, expected one of `string`, `number`, `date`, `datetime`, `boolean`, `geo` at line 3 column 21")},
            {one_entry("dimensions", "{name: d, expr: x}"), dimension("as a dimension: missing field `type` at line 3 column 5")},
            {one_entry("dimensions", "{name: d, type: string, expr: x, primary_key: \"true\"}"), dimension("as a dimension: primary_key: invalid type: string \"true\", expected a boolean at line 3 column 51")},
            {one_entry("dimensions", "{name: d, type: string, expr: x, expr: y}"), dimension("as a dimension: duplicate field `expr` at line 3 column 38")},
            {one_entry("dimensions", "{name: d, type: string, expr: x, meta: {k: [1]}}"), dimension("as a dimension: meta.k[0]: invalid type: integer `1`, expected a string at line 3 column 49")},
            {one_entry("dimensions", "{inherits_from: 5}"), dimension("as a dimension: inherits_from: invalid type: integer `5`, expected a string at line 3 column 21")},
            {one_entry("dimensions", "{inherits_from: a, inherits_from: b}"), dimension("as a dimension: duplicate field `inherits_from` at line 3 column 24")},
            {one_entry("measures", "{name: m, type: avg}"), measure("as a measure: type: unknown variant `avg`, expected one of `count`, `sum`, `average`, `min`, `max`, `count_distinct`, `count_distinct_approx`, `median`, `custom`, `number` at line 3 column 21")},
            {one_entry("measures", "{name: m, type: count, expr: 1}"), measure("as a measure: expr: invalid type: integer `1`, expected a string at line 3 column 34")},
            {one_entry("measures", "{name: m, type: count, drivers: [{measure: x, lag: -1}]}"), measure("as a measure: drivers[0].lag: invalid value: integer `-1`, expected u64 at line 3 column 56")},
            {one_entry("measures", "{name: m, type: count, drivers: [{measure: x, lag: 1.5}]}"), measure("as a measure: drivers[0].lag: invalid type: floating point `1.5`, expected u64 at line 3 column 56")},
            {one_entry("measures", "{name: m, type: count, drivers: [{measure: x, coefficient: \"2\"}]}"), measure("as a measure: drivers[0].coefficient: invalid type: string \"2\", expected f64 at line 3 column 64")},
            {one_entry("measures", "{name: m, type: count, drivers: [{measure: x, form: exponential}]}"), measure("as a measure: drivers[0].form: unknown variant `exponential`, expected one of `linear`, `log-log`, `log-linear`, `linear-log`, `quadratic`, `cubic`, `sqrt`, `inverse`, `linear-log-quadratic` at line 3 column 57")},
            {one_entry("measures", "{name: m, type: count, shift: {measure: x}}"), measure("as a measure: shift: missing field `by` at line 3 column 35")},
            {one_entry("measures", "{name: m, type: count, shift: {measure: x, by: 1 day, direction: later}}"), measure("as a measure: shift.direction: unknown variant `later`, expected `prior` or `next` at line 3 column 70")},
            {one_entry("measures", "{name: m, type: count, filters: [{description: x}]}"), measure("as a measure: filters[0]: missing field `expr` at line 3 column 38")},
            {one_entry("measures", "{type: count}"), measure("as a measure: missing field `name` at line 3 column 5")},
            {one_entry("measures", "[m, count]"), measure("as a measure: invalid type: sequence, expected struct Measure at line 3 column 5")},
        });
}

// A measure that has a name but neither a type nor a parent to inherit from gets a message of its
// own that quotes the name, in place of the general one about variants. Null counts as missing for
// both keys: `type: ~` gives no type, and `inherits_from: ~` does not bring in the Number
// fallback.
TEST(ViewReaderTest, MeasureWithoutTypeNamesItself) {
    expect_errors(fresh<read_view>, {
                                 {one_entry("measures", "name: total"),
                                  "measures[0]: measure 'total' is missing required field `type` at line 3 column 5"},
                                 {one_entry("measures", "{name: total, type: ~, expr: x}"),
                                  "measures[0]: measure 'total' is missing required field `type` at line 3 column 5"},
                                 {one_entry("measures", "{name: total, inherits_from: ~}"),
                                  "measures[0]: measure 'total' is missing required field `type` at line 3 column 5"},
                             });
}

TEST(ViewReaderTest, LaterEntriesReportTheirIndex) {
    auto view = fresh<read_view>(
        "name: v\ndimensions:\n  - name: a\n    type: string\n    expr: a\n  - name: b\n    type: string\n    expr: "
        "2\n");
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(),
              "dimensions[1]: data did not match any variant of untagged enum DimensionItem at line 6 column 5; as a "
              "dimension: expr: invalid type: integer `2`, expected a string at line 8 column 11");
}

// An alias is read as if the anchored map were written out again, so the second entry is a
// complete dimension. Both are then named `a`, which also shows that the reader does not refuse
// repeated names in a list.
TEST(ViewReaderTest, AnchorsShareDefinitionsBetweenEntries) {
    RawView view = view_ok("name: v\ndimensions:\n  - &base {name: a, type: string, expr: a}\n  - *base\n");
    ASSERT_EQ(view.dimensions.size(), 2u);
    EXPECT_EQ(std::get<Dimension>(view.dimensions[1]).name, "a");
}

// Topics

TEST(TopicReaderTest, FieldsAndDefaults) {
    // In a filter the operator is itself a key, and its map holds the operands. Which fields of
    // the TopicFilter are filled depends on it: value for `eq`, values for `not_in`, from and to
    // for `in_date_range`.
    auto topic = fresh<read_topic>(
        "name: sales\nviews: [orders, 2]\nbase_view: orders\nretrieval:\n  include: [a]\n"
        "default_filters:\n  - field: orders.status\n    eq: {value: done}\n    neq: {value: other}\n"
        "  - not_in: {values: [1, x, ~]}\n    field: orders.id\n"
        "  - field: orders.created_at\n    in_date_range: {from: 2024-01-01, to: {a: 1}}\n");
    ASSERT_TRUE(topic) << topic.error();
    // Names of views are text, so the bare 2 is kept as \"2\". Operands of filters are handled
    // differently, as the values of `not_in` below show.
    EXPECT_EQ(topic->views, (std::vector<std::string>{"orders", "2"}));
    ASSERT_TRUE(topic->retrieval);
    EXPECT_EQ(topic->retrieval->include, std::vector<std::string>{"a"});
    EXPECT_TRUE(topic->retrieval->exclude.empty());
    ASSERT_EQ(topic->default_filters->size(), 3u);
    // This filter has both `eq` and `neq`. The first operator decides, so the type is Eq with the
    // value `done`, and `neq` has no effect.
    const TopicFilter& eq = topic->default_filters->at(0);
    EXPECT_EQ(eq.type, TopicFilterType::Eq);
    EXPECT_EQ(eq.value, Value("done"));
    // The operator may come before `field`; the order of these keys does not matter.
    const TopicFilter& not_in = topic->default_filters->at(1);
    EXPECT_EQ(not_in.type, TopicFilterType::NotIn);
    EXPECT_EQ(not_in.field, "orders.id");
    // Operands keep their YAML type: 1 becomes an unsigned integer, x a string and `~` a null
    // Value that still takes its place in the list.
    EXPECT_EQ(not_in.values, (std::vector<Value>{Value(std::uint64_t{1}), Value("x"), Value()}));
    const TopicFilter& range = topic->default_filters->at(2);
    EXPECT_EQ(range.type, TopicFilterType::InDateRange);
    // A date is not parsed but stays a string. Nor is the kind of a bound checked: the upper one
    // is a map here and comes back as an Object.
    EXPECT_EQ(range.from, Value("2024-01-01"));
    EXPECT_EQ(range.to, Value(Object{{"a", Value(std::uint64_t{1})}}));
    EXPECT_FALSE(topic->meta);
}

// Unlike a view, a topic needs a list besides its name: `views` must be present, though it may be
// empty. A faulty operand adds the operator to the path, as in `default_filters[0].gt`, and points
// at the operator's map. An unknown operator such as `equals` is not named; the message points at
// the start of the filter.
TEST(TopicReaderTest, Errors) {
    expect_errors(
        fresh<read_topic>,
        {
            {"name: t\n", "missing field `views` at line 1 column 1"},
            {"views: []\n", "missing field `name` at line 1 column 1"},
            {"name: t\nviews: orders\n",
             "views: invalid type: string \"orders\", expected a sequence at line 2 column 8"},
            {"name: t\nviews: []\ndefault_filters:\n  - field: a\n    in: {}\n",
             "default_filters[0].in: missing field `values` at line 5 column 9"},
            {"name: t\nviews: []\ndefault_filters:\n  - field: a\n    equals: {value: 1}\n",
             "default_filters[0]: no variant of enum TopicFilterType found in flattened data at line 4 column 5"},
            {"name: t\nviews: []\ndefault_filters:\n  - eq: {value: 1}\n",
             "default_filters[0]: missing field `field` at line 4 column 5"},
            {"name: t\nviews: []\ndefault_filters:\n  - field: a\n    field: b\n    eq: {value: 1}\n",
             "default_filters[0]: duplicate field `field` at line 5 column 5"},
            {"name: t\nviews: []\ndefault_filters:\n  - field: a\n    gt: {}\n",
             "default_filters[0].gt: missing field `value` at line 5 column 9"},
            {"name: t\nviews: []\ndefault_filters:\n  - field: a\n    not_in_date_range: {from: x}\n",
             "default_filters[0].not_in_date_range: missing field `to` at line 5 column 24"},
            {"name: t\nviews: []\nretrieval: [a]\n",
             "retrieval: invalid type: sequence, expected struct TopicRetrievalConfig at line 3 column 12"},
        });
}

// Motifs

TEST(MotifReaderTest, FieldsAndDefaults) {
    // Params form an ordered list of pairs, and here `value` appears twice on purpose, with
    // another param in between. The outputs are given under the key `adds`, which fills the same
    // list as `outputs`.
    auto motif = fresh<read_motif>(
        "name: share\nparams:\n  value: {type: measure, constraints: [numeric]}\n"
        "  window: {type: number, default: 3, values: [a]}\n  value: {type: dimension, constraints: [temporal]}\n"
        "  mode: {type: enum, default: ~}\nadds:\n  - name: pct\n    expr: \"{{ value }} / 100\"\n");
    ASSERT_TRUE(motif) << motif.error();
    EXPECT_EQ(motif->kind, MotifKind::Custom);
    // Four params are written but three remain. The second `value` replaces the content of the
    // first and keeps its place, so the order is value, window, mode. Fields such as `name` behave
    // differently: repeating one of them is an error.
    ASSERT_EQ(motif->params.size(), 3u);
    EXPECT_EQ(motif->params[0].first, "value");
    EXPECT_EQ(motif->params[0].second.type, MotifParamType::Dimension);
    // The later definition replaces the earlier one as a whole. The constraints are not merged, so
    // `numeric` is gone and only Temporal is left.
    EXPECT_EQ(motif->params[0].second.constraints, std::vector<MotifConstraint>{MotifConstraint::Temporal});
    EXPECT_EQ(motif->params[1].second.default_value, Value(std::uint64_t{3}));
    // A default of `~` is the same as no default, so it does not become a null Value as it would
    // among the operands of a topic filter.
    EXPECT_FALSE(motif->params[2].second.default_value);
    ASSERT_EQ(motif->outputs.size(), 1u);
    EXPECT_EQ(motif->outputs[0].name, "pct");
    EXPECT_EQ(motif->outputs[0].expr, "{{ value }} / 100");

    // A motif needs no params or outputs to be read; both lists are then empty. The type has to be
    // written here, since without it the kind is Custom.
    auto builtin = fresh<read_motif>("name: yoy\ntype: builtin\n");
    ASSERT_TRUE(builtin) << builtin.error();
    EXPECT_EQ(builtin->kind, MotifKind::Builtin);
    EXPECT_TRUE(builtin->outputs.empty());
    EXPECT_TRUE(builtin->params.empty());
}

// `adds` and `outputs` count as one field. Giving both is a duplicate in either order, the message
// says `outputs` each time, and the position is that of whichever comes second. Faults inside a
// param are reached by its name, as in `params.p.type`, while outputs are reached by index.
TEST(MotifReaderTest, Errors) {
    expect_errors(fresh<read_motif>,
                  {
                      {"type: custom\n", "missing field `name` at line 1 column 1"},
                      {"name: m\noutputs: []\nadds: []\n", "duplicate field `outputs` at line 3 column 1"},
                      {"name: m\nadds: []\noutputs: []\n", "duplicate field `outputs` at line 3 column 1"},
                      {"name: m\ntype: native\n",
                       "type: unknown variant `native`, expected `builtin` or `custom` at line 2 column 7"},
                      {"name: m\nparams:\n  p: {type: int}\n",
                       "params.p.type: unknown variant `int`, expected one of `measure`, `dimension`, `number`, "
                       "`string`, `enum` at "
                       "line 3 column 13"},
                      {"name: m\nparams:\n  p: {type: number, constraints: [integer]}\n",
                       "params.p.constraints[0]: unknown variant `integer`, expected `numeric` or `temporal` at line 3 "
                       "column 35"},
                      {"name: m\nparams:\n  p: {default: 1}\n", "params.p: missing field `type` at line 3 column 6"},
                      {"name: m\nparams: [p]\n", "params: invalid type: sequence, expected a map at line 2 column 9"},
                      {"name: m\noutputs:\n  - name: x\n", "outputs[0]: missing field `expr` at line 3 column 5"},
                  });
}

// Saved queries

TEST(SavedQueryReaderTest, InlineQueryAndSteps) {
    // The keys of the query stand at the top level beside the saved query's own name, description
    // and params, and are gathered into its query field. The unknown key `owner` does not disturb
    // them.
    auto saved = fresh<read_saved_query>(
        "name: weekly\ndescription: d\nmeasures: [orders.count]\nlimit: 5\nowner: me\n"
        "params:\n  region: {type: geo_region, values: [eu], default: eu}\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->query.measures, std::vector<std::string>{"orders.count"});
    EXPECT_EQ(saved->query.limit, 5u);
    ASSERT_EQ(saved->params.size(), 1u);
    // The type of a param is free text here. A motif accepts only a fixed set of types and would
    // refuse `geo_region`.
    EXPECT_EQ(saved->params[0].second.type, "geo_region");
    EXPECT_EQ(saved->params[0].second.default_value, Value("eu"));
    // No steps are listed, but the inline query has measures, so it becomes the single step and
    // takes the name and description of the saved query.
    auto steps = saved->effective_steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].name, "weekly");
    EXPECT_EQ(steps[0].description, "d");

    // An inline query with nothing but filters is read and kept, but it selects nothing, so
    // effective_steps returns an empty list. Callers must be ready for a saved query without
    // steps.
    auto filters_only =
        fresh<read_saved_query>("name: f\nfilters:\n  - member: orders.status\n    operator: equals\n    values: [done]\n");
    ASSERT_TRUE(filters_only) << filters_only.error();
    EXPECT_EQ(filters_only->query.filters.size(), 1u);
    EXPECT_TRUE(filters_only->effective_steps().empty());

    // Listed steps take precedence: the inline query on `a.b` adds no step of its own, and
    // effective_steps returns the two listed ones in the order written.
    auto with_steps = fresh<read_saved_query>(
        "name: s\nmeasures: [a.b]\nsteps:\n  - name: one\n    query: {measures: [orders.count], dimensions: "
        "[orders.status]}\n"
        "  - name: two\n    description: second\n    query: {dimensions: [orders.id]}\n");
    ASSERT_TRUE(with_steps) << with_steps.error();
    auto listed = with_steps->effective_steps();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].query.dimensions, std::vector<std::string>{"orders.status"});
    EXPECT_EQ(listed[1].description, "second");
}

// The saved query's own faults follow the same rules for paths and positions as the other records:
// a step is reached by its index, a param by its name.
TEST(SavedQueryReaderTest, Errors) {
    expect_errors(fresh<read_saved_query>,
                  {
                      {"measures: [a.b]\n", "missing field `name` at line 1 column 1"},
                      {"name: q\nsteps:\n  - name: one\n", "steps[0]: missing field `query` at line 3 column 5"},
                      {"name: q\nparams:\n  p: {values: [a]}\n", "params.p: missing field `type` at line 3 column 6"},
                      {"name: q\nname: r\n", "duplicate field `name` at line 2 column 1"},
                  });
    // Faults of the inline query and of a step's query carry the query reader's message.
    auto inline_fault = fresh<read_saved_query>("name: q\nlimit: many\n");
    ASSERT_FALSE(inline_fault);
    // Only the end of the message is compared, which leaves the query reader free to word the
    // fault itself. Column 8 is where `many` starts, after the seven characters of `limit: `.
    EXPECT_TRUE(inline_fault.error().ends_with(" at line 2 column 8")) << inline_fault.error();
    auto step_fault = fresh<read_saved_query>("name: q\nsteps:\n  - name: one\n    query: {limit: many}\n");
    ASSERT_FALSE(step_fault);
    // For a step, the path to its query is put in front of the query reader's message, so the
    // reader of the error can tell which step is at fault.
    EXPECT_TRUE(step_fault.error().starts_with("steps[0].query: ")) << step_fault.error();
}

}  // namespace
}  // namespace tessera
