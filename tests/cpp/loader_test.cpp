/*
 * Checks how YAML texts become views, topics, motifs and saved queries, and how entries that point
 * at shared globals are filled in. Two stages are covered: reading a text, whose failures carry a
 * kind and index label, and resolving `inherits_from`, whose failures carry the bare message.
 * Error cases compare the whole string through error_of, so a change of wording or of check order
 * shows up here. Tests with globals build a fresh sample_globals and pass its address as the
 * second argument; without that argument, nameless entries fail while named ones load untouched.
 */
#include "model/readers/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/readers/globals.h"

namespace tessera {
namespace {

// A valid view put ahead of a broken one, so that the broken one sits at index 1. Reading errors
// then have to say `<view_1>`, while resolution errors have to stay free of an index.
const std::string kOrders = "name: orders\ntable: t\n";

// Returns a marker text instead of calling error() on a result that holds a value, so a load that
// unexpectedly succeeds shows up as a plain string mismatch.
template <class T>
std::string error_of(const TextResult<T>& result) {
    return result ? std::string("<no error>") : result.error();
}

TEST(LoaderTest, ListsLoadInOrderAndEmptyListsLoadEmpty) {
    auto views = load_views({kOrders, "name: customers\n"});
    ASSERT_TRUE(views) << views.error();
    ASSERT_EQ(views->size(), 2u);
    EXPECT_EQ((*views)[1].name, "customers");
    // An empty list is a successful load of nothing, not an error, which is why these results are
    // dereferenced directly.
    EXPECT_TRUE(load_views({})->empty());
    EXPECT_TRUE(load_topics({})->empty());
    EXPECT_TRUE(load_motifs({})->empty());
    EXPECT_TRUE(load_saved_queries({})->empty());
}

TEST(LoaderTest, ReadingErrorsNameTheKindAndLabel) {
    EXPECT_EQ(error_of(load_views({kOrders, "name: [\n"})),
              "Failed to parse view YAML from <view_1>: did not find expected node content at line 2 column 1, "
              "while parsing a flow node at line 2 column 1");
    EXPECT_EQ(error_of(load_views({"table: t\n"})),
              "Failed to parse view YAML from <view_0>: missing field `name` at line 1 column 1");
    // The two equal topics ahead of the empty text cause no error: a repeated name passes the
    // reader, so the first failure is at index 2.
    EXPECT_EQ(error_of(load_topics({"name: t\nviews: []\n", "name: t\nviews: []\n", ""})),
              "Failed to parse topic YAML from <topic_2>: EOF while parsing a value");
    EXPECT_EQ(error_of(load_motifs({"name: m\ntype: other\n"})),
              "Failed to parse motif YAML from <motif_0>: type: unknown variant `other`, expected `builtin` or "
              "`custom` at line 2 column 7");
    EXPECT_EQ(error_of(load_saved_queries({"name: q\n", "a: 1\n---\nb: 2\n"})),
              "Failed to parse query YAML from <query_1>: deserializing from YAML containing more than one document "
              "is not supported");
}

// Puts one entry under one list of a view. The entry has to fit on one line, since continuation
// lines would not be indented here; several keys need the flow form `{a: 1, b: 2}`.
std::string view_with(const std::string& list, const std::string& entry) {
    return "name: v\n" + list + ":\n  - " + entry + "\n";
}

struct ResolutionCase {
    std::string text;
    std::string message;
};

// The path is checked before the globals are looked for, so a malformed path is reported as such
// even when no globals are given. It needs the exact prefix of its own list, case included, and a
// last segment without a dot: `dimensions.a.b` is refused, yet an empty name after the final dot
// passes and is reported as ''.
TEST(LoaderTest, InheritFormEntriesFailWithoutGlobals) {
    const std::vector<ResolutionCase> cases = {
        {view_with("dimensions", "inherits_from: globals.semantics.dimensions.revenue"),
         "No globals loaded, but dimension 'revenue' references globals"},
        {view_with("dimensions", "inherits_from: globals.dimensions.revenue"),
         "Invalid dimension inheritance path: 'globals.dimensions.revenue'. Expected: "
         "globals.semantics.dimensions.<name>"},
        {view_with("dimensions", "inherits_from: globals.semantics.dimensions."),
         "No globals loaded, but dimension '' references globals"},
        {view_with("dimensions", "inherits_from: globals.semantics.measures.revenue"),
         "Invalid dimension inheritance path: 'globals.semantics.measures.revenue'. Expected: "
         "globals.semantics.dimensions.<name>"},
        {view_with("dimensions", "inherits_from: globals.semantics.dimensions.a.b"),
         "Invalid dimension inheritance path: 'globals.semantics.dimensions.a.b'. Expected: "
         "globals.semantics.dimensions.<name>"},
        {view_with("entities", "{inherits_from: globals.semantics.entities.customer, keys: [1]}"),
         "No globals loaded, but entity 'customer' references globals"},
        {view_with("entities", "inherits_from: Globals.semantics.entities.customer"),
         "Invalid entity inheritance path: 'Globals.semantics.entities.customer'. Expected: "
         "globals.semantics.entities.<name>"},
        {view_with("measures", "inherits_from: globals.semantics.measures.total"),
         "No globals loaded, but measure 'total' references globals"},
        {view_with("measures", "inherits_from: ''"),
         "Invalid measure inheritance path: ''. Expected: globals.semantics.measures.<name>"},
    };
    for (const ResolutionCase& c : cases) EXPECT_EQ(error_of(load_views({kOrders, c.text})), c.message) << c.text;
}

// Having a name makes the difference: these entries stand on their own, so absent globals are no
// error and `inherits_from` is kept as plain text.
TEST(LoaderTest, InlineEntriesWithInheritsFromLoadUnchangedWithoutGlobals) {
    auto views =
        load_views({"name: v\nentities:\n  - name: customer\n    type: foreign\n"
                    "    inherits_from: globals.semantics.entities.customer\n"
                    "measures:\n  - name: ratio\n    inherits_from: globals.semantics.measures.ratio\n"
                    "dimensions:\n  - name: d\n    type: string\n    expr: d\n"
                    "    inherits_from: globals.semantics.dimensions.d\n"});
    ASSERT_TRUE(views) << views.error();
    const View& view = views->front();
    ASSERT_EQ(view.entities.size(), 1u);
    EXPECT_EQ(view.entities[0].type, EntityType::Foreign);
    EXPECT_FALSE(view.entities[0].key);
    EXPECT_FALSE(view.entities[0].keys);
    EXPECT_EQ(view.entities[0].inherits_from, "globals.semantics.entities.customer");
    // The YAML gives this measure neither a type nor an expr: the type falls back to Number, and
    // the expr stays unset rather than failing the load.
    EXPECT_EQ(view.measures[0].type, MeasureType::Number);
    EXPECT_FALSE(view.measures[0].expr);
    EXPECT_EQ(view.dimensions[0].expr, "d");
}

// Types are held as raw text, so a bad one surfaces when an entry refers to it, not when the map
// is filled. The records are initialised by position, so their values depend on the field order of
// the structs.
Globals sample_globals() {
    Globals globals;
    globals.entities["customer"] =
        GlobalEntity{"customer", "foreign", "customer_id", std::vector<std::string>{"a", "b"}, "A customer"};
    // Map key and record name differ: references look up `account`, while the error message quotes
    // `account_entity`. The capital in `Primary` makes the type invalid, since entity types are
    // matched with their case.
    globals.entities["account"] = GlobalEntity{"account_entity", "Primary", "id", std::nullopt, std::nullopt};
    // Dimension types are lower-cased before matching, unlike entity types: `String` resolves, and
    // `GEO` below is reported as 'geo'.
    globals.dimensions["region"] =
        GlobalDimension{"String", "{CUBE}.region", "Sales region", std::vector<std::string>{"EU"}, std::nullopt};
    globals.dimensions["location"] = GlobalDimension{"GEO", "loc", std::nullopt, std::nullopt, std::nullopt};
    globals.measures["avg_amount"] = GlobalMeasure{
        "AVG",         "amount",
        "Mean amount", std::vector<GlobalMeasureFilter>{{"{CUBE}.ok", "only ok"}, {"x > 0", std::nullopt}},
        std::nullopt,  std::vector<std::string>{"mean"}};
    // This type and `Number` below both have a MeasureType value, but a global measure that uses
    // either one is refused.
    globals.measures["approx"] =
        GlobalMeasure{"count_distinct_approx", "id", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    globals.measures["ratio"] =
        GlobalMeasure{"Number", "a / b", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return globals;
}

// Nameless dimensions and measures take their name from the last path segment. `{CUBE}` is copied
// as it stands, not expanded at load time.
TEST(LoaderTest, GlobalsBuildInheritFormEntries) {
    Globals globals = sample_globals();
    auto views = load_views({"name: v\nmeasures:\n  - inherits_from: globals.semantics.measures.avg_amount\n"
                             "dimensions:\n  - inherits_from: globals.semantics.dimensions.region\n"
                             "entities:\n  - inherits_from: globals.semantics.entities.customer\n"},
                            &globals);
    ASSERT_TRUE(views) << views.error();
    const View& view = views->front();

    const Entity& entity = view.entities.at(0);
    EXPECT_EQ(entity.name, "customer");
    EXPECT_EQ(entity.type, EntityType::Foreign);
    EXPECT_EQ(entity.key, "customer_id");
    EXPECT_EQ(entity.keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(entity.description, "A customer");
    EXPECT_EQ(entity.inherits_from, "globals.semantics.entities.customer");
    EXPECT_FALSE(entity.lifespan);
    EXPECT_FALSE(entity.parent);

    const Dimension& dim = view.dimensions.at(0);
    EXPECT_EQ(dim.name, "region");
    EXPECT_EQ(dim.type, DimensionType::String);
    EXPECT_EQ(dim.expr, "{CUBE}.region");
    EXPECT_EQ(dim.description, "Sales region");
    EXPECT_EQ(dim.samples, std::vector<std::string>{"EU"});
    EXPECT_FALSE(dim.synonyms);
    EXPECT_EQ(dim.inherits_from, "globals.semantics.dimensions.region");

    const Measure& measure = view.measures.at(0);
    EXPECT_EQ(measure.name, "avg_amount");
    EXPECT_EQ(measure.type, MeasureType::Average);
    EXPECT_EQ(measure.expr, "amount");
    ASSERT_TRUE(measure.filters);
    ASSERT_EQ(measure.filters->size(), 2u);
    EXPECT_EQ(measure.filters->at(0).expr, "{CUBE}.ok");
    EXPECT_EQ(measure.filters->at(0).description, "only ok");
    EXPECT_FALSE(measure.filters->at(0).original_expr);
    EXPECT_FALSE(measure.filters->at(1).description);
    EXPECT_EQ(measure.synonyms, std::vector<std::string>{"mean"});
    EXPECT_FALSE(measure.shift);
}

TEST(LoaderTest, GlobalsFaults) {
    Globals globals = sample_globals();
    const std::vector<ResolutionCase> cases = {
        {view_with("entities", "inherits_from: globals.semantics.entities.account"),
         "Invalid entity type 'Primary' in global entity 'account_entity'"},
        {view_with("entities", "inherits_from: globals.semantics.entities.nobody"), "Global entity 'nobody' not found"},
        {view_with("dimensions", "inherits_from: globals.semantics.dimensions.location"),
         "Unknown dimension type: 'geo'"},
        {view_with("dimensions", "inherits_from: globals.semantics.dimensions.nothing"),
         "Global dimension 'nothing' not found"},
        {view_with("measures", "inherits_from: globals.semantics.measures.approx"),
         "Unknown measure type: 'count_distinct_approx'"},
        {view_with("measures", "inherits_from: globals.semantics.measures.ratio"), "Unknown measure type: 'number'"},
        {view_with("measures", "inherits_from: globals.semantics.measures.none"), "Global measure 'none' not found"},
    };
    for (const ResolutionCase& c : cases) EXPECT_EQ(error_of(load_views({c.text}, &globals)), c.message) << c.text;
}

// All three references would fail and measures come first in the text, yet the entity's error is
// returned: resolution does not follow the order of the YAML.
TEST(LoaderTest, EntitiesResolveBeforeDimensionsAndMeasures) {
    auto views =
        load_views({"name: v\nmeasures:\n  - inherits_from: globals.semantics.measures.m\n"
                    "dimensions:\n  - inherits_from: globals.semantics.dimensions.d\n"
                    "entities:\n  - inherits_from: globals.semantics.entities.e\n"});
    EXPECT_EQ(error_of(views), "No globals loaded, but entity 'e' references globals");
}

TEST(LoaderTest, InlineEntitiesAreCompletedFromTheirGlobal) {
    Globals globals = sample_globals();
    auto views = load_views({"name: v\nentities:\n"
                             "  - name: buyer\n    inherits_from: globals.semantics.entities.customer\n"
                             "  - name: owner\n    key: owner_id\n    description: own\n    inherits_from: "
                             "globals.semantics.entities.customer\n"
                             "  - name: acct\n    inherits_from: globals.semantics.entities.account\n"
                             "  - name: ghost\n    inherits_from: globals.semantics.entities.ghost\n"
                             "  - name: odd\n    inherits_from: not.a.path\n"
                             "dimensions:\n  - name: region\n    type: number\n    expr: r\n"
                             "    inherits_from: globals.semantics.dimensions.region\n"},
                            &globals);
    ASSERT_TRUE(views) << views.error();
    const View& view = views->front();
    ASSERT_EQ(view.entities.size(), 5u);
    const Entity& buyer = view.entities[0];
    EXPECT_EQ(buyer.name, "buyer");
    // The type is not completed: the YAML omits it, so it defaults to Primary even though the
    // global says `foreign`.
    EXPECT_EQ(buyer.type, EntityType::Primary);
    EXPECT_EQ(buyer.key, "customer_id");
    EXPECT_EQ(buyer.keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(buyer.description, "A customer");
    const Entity& owner = view.entities[1];
    EXPECT_EQ(owner.key, "owner_id");
    // A declared key blocks the global's key and keys together; otherwise owner would hold
    // `owner_id` beside the composite a, b.
    EXPECT_FALSE(owner.keys);
    EXPECT_EQ(owner.description, "own");
    // An unparsable type, an unknown name and a malformed path each leave the inline entity as
    // written, where the nameless form returns an error. For acct even the key `id` is not taken
    // over.
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_FALSE(view.entities[i].key) << i;
        EXPECT_FALSE(view.entities[i].description) << i;
    }
    // Inline dimensions keep their own declaration.
    EXPECT_EQ(view.dimensions[0].type, DimensionType::Number);
    EXPECT_EQ(view.dimensions[0].expr, "r");
}

}  // namespace
}  // namespace tessera
