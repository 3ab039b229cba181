#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/promotion_table.h"

namespace tessera {
namespace {

using Path = std::vector<std::string>;

Entity primary(std::string name, std::optional<std::string> parent = std::nullopt) {
    Entity e;
    e.name = std::move(name);
    e.type = EntityType::Primary;
    e.parent = std::move(parent);
    return e;
}

Entity foreign(std::string name) {
    Entity e;
    e.name = std::move(name);
    e.type = EntityType::Foreign;
    return e;
}

Measure measure(std::string name, MeasureType type = MeasureType::Sum) {
    Measure m;
    m.name = std::move(name);
    m.type = type;
    m.expr = "amount";
    return m;
}

Measure shift_measure(std::string name, std::string base) {
    Measure m = measure(std::move(name));
    m.shift = Shift{std::move(base), "1 year", ShiftDirection::Prior, std::nullopt, std::nullopt};
    return m;
}

View view(std::string name, std::vector<Entity> entities, std::vector<Measure> measures = {}) {
    View v;
    v.name = std::move(name);
    v.table = v.name;
    v.entities = std::move(entities);
    v.measures = std::move(measures);
    return v;
}

// orders -> customers (customer, parent account) -> accounts (account)
std::vector<View> hierarchy() {
    return {
        view("orders", {primary("order"), foreign("customer")},
             {measure("revenue"), measure("avg_ticket", MeasureType::Average), measure("margin", MeasureType::Number),
              shift_measure("revenue_last_year", "revenue")}),
        view("customers", {primary("customer", "account"), foreign("account")}),
        view("accounts", {primary("account")}),
    };
}

std::vector<InducedSource> sources_of(const PromotionTable& table, const std::string& view, const std::string& m) {
    return table.sources(view, m);
}

TEST(PromotionTest, InducesPlainMeasuresUpTheHierarchy) {
    const std::vector<View> views = hierarchy();  // the table views their names
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();

    struct Case {
        const char* target;
        const char* measure;
        Path path;
        Additivity additivity;
    };
    const Case cases[] = {
        {"customers", "revenue", {"customer"}, Additivity::Additive},
        {"accounts", "revenue", {"customer", "account"}, Additivity::Additive},
        {"customers", "avg_ticket", {"customer"}, Additivity::NonAdditive},
        {"accounts", "margin", {"customer", "account"}, Additivity::Derived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + "." + c.measure);
        const auto sources = sources_of(*table, c.target, c.measure);
        ASSERT_EQ(sources.size(), 1u);
        const InducedSource& s = sources.front();
        EXPECT_EQ(s.target_view, c.target);
        EXPECT_EQ(s.source_view, "orders");
        EXPECT_EQ(s.measure, c.measure);
        EXPECT_EQ(s.path, c.path);
        EXPECT_EQ(s.additivity, c.additivity);
    }
    EXPECT_TRUE(sources_of(*table, "customers", "revenue_last_year").empty());
    EXPECT_TRUE(sources_of(*table, "orders", "revenue").empty());
    // accounts is reached from customers too, but customers has no measures.
    EXPECT_EQ(table->induced_count(), 6u);
    EXPECT_TRUE(table->shadowed.empty());
    EXPECT_TRUE(table->ambiguous.empty());
}

TEST(PromotionTest, RecordsEntityMapsFirstDeclarationWinning) {
    std::vector<View> views = hierarchy();
    views.push_back(view("customers_copy", {primary("customer", "region"), primary("zone", "account"),
                                            primary("area", "account")}));
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ(table->primary_view.at("customer"), "customers");
    EXPECT_EQ(table->parent.at("customer"), "account");
    EXPECT_FALSE(table->primary_view.contains("region"));
}

TEST(PromotionTest, ExplicitMeasureShadowsInducedOne) {
    std::vector<View> views = hierarchy();
    views[1].measures.push_back(measure("revenue"));
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(sources_of(*table, "customers", "revenue").empty());
    ASSERT_EQ(table->shadowed.size(), 1u);
    EXPECT_EQ(table->shadowed[0].target_view, "customers");
    EXPECT_EQ(table->shadowed[0].measure, "revenue");
    EXPECT_EQ(table->shadowed[0].sources, (std::vector<std::pair<std::string, Path>>{{"orders", {"customer"}}}));
    // customers' own revenue now travels on to accounts beside the orders one.
    ASSERT_FALSE(sources_of(*table, "accounts", "revenue").empty());
    ASSERT_EQ(table->ambiguous.size(), 1u);
    EXPECT_EQ(table->ambiguous[0].target_view, "accounts");
    EXPECT_EQ(table->ambiguous[0].sources,
              (std::vector<std::pair<std::string, Path>>{{"orders", {"customer", "account"}}, {"customers", {"account"}}}));
}

TEST(PromotionTest, OnlyTheFirstViewOfANameShadows) {
    // A later view of the target's name declares the measure: the target (the first) does not.
    std::vector<View> views = hierarchy();
    views.push_back(view("customers", {}, {measure("revenue")}));
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(table->shadowed.empty());
    EXPECT_FALSE(sources_of(*table, "customers", "revenue").empty());
    // Declared by the first view of the name, it shadows even with a later namesake that does not.
    views = hierarchy();
    views[1].measures.push_back(measure("revenue"));
    views.push_back(view("customers", {}));
    table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table->shadowed.size(), 1u);
    EXPECT_EQ(table->shadowed[0].target_view, "customers");
}

TEST(PromotionTest, SeveralSourceViewsMakeAnInducedMeasureAmbiguous) {
    std::vector<View> views = hierarchy();
    views.push_back(view("returns", {foreign("customer")}, {measure("revenue"), measure("refunds")}));
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    const auto sources = sources_of(*table, "customers", "revenue");
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].source_view, "orders");
    EXPECT_EQ(sources[1].source_view, "returns");

    ASSERT_EQ(table->ambiguous.size(), 2u);
    EXPECT_EQ(table->ambiguous[0].target_view, "accounts");
    EXPECT_EQ(table->ambiguous[1].target_view, "customers");
    EXPECT_EQ(table->ambiguous[1].sources,
              (std::vector<std::pair<std::string, Path>>{{"orders", {"customer"}}, {"returns", {"customer"}}}));
}

TEST(PromotionTest, FindingsAreSortedByteWiseByViewThenMeasure) {
    std::vector<View> views = {
        view("facts_a", {foreign("hub")}, {measure("b"), measure("a"), measure("B")}),
        view("facts_b", {foreign("hub")}, {measure("b"), measure("a"), measure("B")}),
        view("hub", {primary("hub")}),
    };
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    std::vector<std::string> order;
    for (const PromotionFinding& f : table->ambiguous) order.push_back(f.target_view + "." + f.measure);
    EXPECT_EQ(order, (std::vector<std::string>{"hub.B", "hub.a", "hub.b"}));
}

TEST(PromotionTest, BreadthFirstTakesTheFirstPathToEachView) {
    std::vector<View> views = {
        view("orders", {foreign("customer"), foreign("store")}, {measure("revenue")}),
        view("customers", {primary("customer", "region")}),
        view("stores", {primary("store", "district")}),
        view("districts", {primary("district", "region")}),
        view("regions", {primary("region")}),
    };
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    const auto sources = sources_of(*table, "regions", "revenue");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources.front().path, (Path{"customer", "region"}));
    const auto districts = sources_of(*table, "districts", "revenue");
    ASSERT_EQ(districts.size(), 1u);
    EXPECT_EQ(districts.front().path, (Path{"store", "district"}));
}

TEST(PromotionTest, MissingLinksAndSelfReferencesInduceNothing) {
    std::vector<View> views = {
        view("orders", {primary("order"), foreign("order"), foreign("nowhere")}, {measure("revenue")}),
        view("lonely", {primary("lonely", "ghost")}),
    };
    auto table = promote_measures(views);
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ(table->induced_count(), 0u);
}

TEST(PromotionTest, ParentCycleIsReportedFromTheFirstEntityByName) {
    struct Case {
        const char* name;
        std::vector<View> views;
        const char* message;
    };
    const Case cases[] = {
        {"self", {view("a", {primary("a", "a")})}, "entity parent hierarchy has a cycle: a \u2192 a"},
        {"pair",
         {view("v1", {primary("b", "a")}), view("v2", {primary("a", "b")})},
         "entity parent hierarchy has a cycle: a \u2192 b \u2192 a"},
        {"tail into cycle",
         {view("v1", {primary("a", "b")}), view("v2", {primary("b", "c")}), view("v3", {primary("c", "b")})},
         "entity parent hierarchy has a cycle: b \u2192 c \u2192 b"},
    };
    for (const Case& c : cases) {
        auto table = promote_measures(c.views);
        ASSERT_FALSE(table) << c.name;
        EXPECT_EQ(table.error(), c.message) << c.name;
    }
}

TEST(PromotionTest, VeryLongParentChainsDoNotExhaustTheStack) {
    constexpr int kLength = 200000;
    std::vector<Entity> entities;
    entities.reserve(kLength);
    for (int i = 0; i < kLength; ++i) entities.push_back(primary(fmt::format("e{}", i), fmt::format("e{}", i + 1)));
    std::vector<View> views = {view("chain", entities)};
    EXPECT_TRUE(promote_measures(views));

    views[0].entities.back().parent = "e0";
    auto cyclic = promote_measures(views);
    ASSERT_FALSE(cyclic);
    EXPECT_TRUE(cyclic.error().starts_with("entity parent hierarchy has a cycle: e0 \u2192 e1 \u2192 e2"));
    EXPECT_TRUE(cyclic.error().ends_with("e199999 \u2192 e0"));
}

}  // namespace
}  // namespace tessera
