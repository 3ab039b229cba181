#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/join_graph.h"
#include "layer_fixture.h"

namespace tessera {
namespace {

using fixture::composite_entity;
using fixture::entity;
using fixture::view;
using Strings = std::vector<std::string>;

constexpr EntityType kPrimary = EntityType::Primary;
constexpr EntityType kForeign = EntityType::Foreign;

View entity_view(std::string name, std::vector<Entity> entities) {
    return view(std::move(name), {}, {}, std::move(entities));
}

// A graph and the views whose names and keys it views.
struct ViewsAndGraph {
    std::vector<View> views;
    JoinGraph graph;
};

ViewsAndGraph graph_of(std::vector<View> views) {
    ViewsAndGraph out{std::move(views), {}};
    out.graph = build_join_graph(out.views);
    return out;
}

// "from>to entity relationship [k1=k2, ...]"
std::string describe(const JoinEdge& edge) {
    std::string out = fmt::format("{}>{} {} ", edge.from, edge.to, edge.entity);
    switch (edge.relationship) {
        case Relationship::ManyToOne: out += "many_to_one"; break;
        case Relationship::OneToMany: out += "one_to_many"; break;
    }
    out += " [";
    for (std::size_t i = 0; i < edge.keys.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}={}", edge.keys[i].first, edge.keys[i].second);
    }
    return out + "]";
}

Strings describe_all(const std::vector<JoinEdge>& edges) {
    Strings out;
    for (const JoinEdge& e : edges) out.push_back(describe(e));
    return out;
}

Strings describe_all(const std::vector<const JoinEdge*>& edges) {
    Strings out;
    for (const JoinEdge* e : edges) out.push_back(describe(*e));
    return out;
}

Strings tree(const JoinGraph& graph, std::string_view base, const Strings& targets, const Strings& preferred = {}) {
    auto result = find_join_tree(graph, base, targets, preferred);
    if (!result) return {"error: " + result.error().message};
    return describe_all(*result);
}

TEST(BuildJoinGraphTest, ForeignAndPrimaryGiveTwoDirectedEdges) {
    const auto [views, graph] = graph_of({
        entity_view("orders", {entity("order", kPrimary, "id"), entity("customer", kForeign, "customer_id")}),
        entity_view("customers", {entity("customer", kPrimary, "id")}),
    });
    EXPECT_EQ(graph.nodes, (std::vector<std::string_view>{"orders", "customers"}));
    EXPECT_EQ(describe_all(graph.edges), (Strings{"orders>customers customer many_to_one [customer_id=id]",
                                                  "customers>orders customer one_to_many [id=customer_id]"}));
    EXPECT_EQ(describe_all(edges_from(graph, "customers")),
              (Strings{"customers>orders customer one_to_many [id=customer_id]"}));
    EXPECT_TRUE(edges_from(graph, "nowhere").empty());
}

TEST(BuildJoinGraphTest, EdgesInForeignThenPrimaryDeclarationOrder) {
    const auto [views, graph] = graph_of({
        entity_view("p1", {entity("e", kPrimary, "id")}),
        entity_view("f1", {entity("e", kForeign, "e_id")}),
        entity_view("p2", {entity("e", kPrimary, "id")}),
        entity_view("f2", {entity("e", kForeign, "e_id")}),
    });
    EXPECT_EQ(describe_all(graph.edges), (Strings{
                                             "f1>p1 e many_to_one [e_id=id]",
                                             "p1>f1 e one_to_many [id=e_id]",
                                             "f1>p2 e many_to_one [e_id=id]",
                                             "p2>f1 e one_to_many [id=e_id]",
                                             "f2>p1 e many_to_one [e_id=id]",
                                             "p1>f2 e one_to_many [id=e_id]",
                                             "f2>p2 e many_to_one [e_id=id]",
                                             "p2>f2 e one_to_many [id=e_id]",
                                         }));
    // Newest first.
    EXPECT_EQ(describe_all(edges_from(graph, "p1")),
              (Strings{"p1>f2 e one_to_many [id=e_id]", "p1>f1 e one_to_many [id=e_id]"}));
}

TEST(BuildJoinGraphTest, KeyPairsAndPairingsThatGiveNoEdge) {
    const auto [views, graph] = graph_of({
        entity_view("lines", {composite_entity("order_line", kForeign, {"order_id", "line_no", "extra"}),
                              entity("bare", kForeign)}),
        entity_view("order_lines", {composite_entity("order_line", kPrimary, {"id", "no"})}),
        entity_view("bare_owner", {entity("bare", kPrimary, "id")}),
        // Foreign on both sides, primary on both sides, and a view pairing with itself: no edge.
        entity_view("a", {entity("shared_foreign", kForeign, "x"), entity("shared_primary", kPrimary, "id"),
                          entity("self", kPrimary, "id"), entity("self", kForeign, "parent_id")}),
        entity_view("b", {entity("shared_foreign", kForeign, "x"), entity("shared_primary", kPrimary, "id"),
                          entity("orphan", kForeign, "orphan_id")}),
    });
    EXPECT_EQ(describe_all(graph.edges), (Strings{
                                             "lines>order_lines order_line many_to_one [order_id=id, line_no=no]",
                                             "order_lines>lines order_line one_to_many [id=order_id, no=line_no]",
                                             "lines>bare_owner bare many_to_one []",
                                             "bare_owner>lines bare one_to_many []",
                                         }));
    EXPECT_TRUE(edges_from(graph, "a").empty());
    EXPECT_TRUE(edges_from(graph, "b").empty());
}

// a(0) reaches d(3) through b(1) or c(2) in two edges; a's edge to c is the newer one.
ViewsAndGraph diamond() {
    return graph_of({
        entity_view("a", {entity("x", kForeign, "x_id"), entity("y", kForeign, "y_id")}),
        entity_view("b", {entity("x", kPrimary, "id"), entity("z", kForeign, "z_id")}),
        entity_view("c", {entity("y", kPrimary, "id"), entity("w", kForeign, "w_id")}),
        entity_view("d", {entity("z", kPrimary, "id"), entity("w", kPrimary, "id")}),
        entity_view("island", {}),
    });
}

TEST(FindJoinTreeTest, BreadthFirstTakesTheNewestEdgeAmongEqualPaths) {
    const auto [views, graph] = diamond();
    EXPECT_EQ(tree(graph, "a", {"d"}), (Strings{"a>c y many_to_one [y_id=id]", "c>d w many_to_one [w_id=id]"}));
    EXPECT_EQ(tree(graph, "d", {"a"}), (Strings{"d>c w one_to_many [id=w_id]", "c>a y one_to_many [id=y_id]"}));
}

TEST(FindJoinTreeTest, WeightedSearchSettlesEqualDistancesByNodeOrder) {
    // All edges cost 2; b and c tie at distance 2 and b, created first, settles first and reaches d.
    const auto [views, graph] = diamond();
    EXPECT_EQ(tree(graph, "a", {"d"}, {"unused"}),
              (Strings{"a>b x many_to_one [x_id=id]", "b>d z many_to_one [z_id=id]"}));
}

TEST(FindJoinTreeTest, PreferredEntitiesChooseALongerPath) {
    const auto [views, graph] = graph_of({
        entity_view("a", {entity("x", kForeign, "x_id"), entity("direct", kForeign, "d_id")}),
        entity_view("b", {entity("x", kPrimary, "id"), entity("z", kForeign, "z_id")}),
        entity_view("d", {entity("z", kPrimary, "id"), entity("direct", kPrimary, "id")}),
    });
    EXPECT_EQ(tree(graph, "a", {"d"}), (Strings{"a>d direct many_to_one [d_id=id]"}));
    EXPECT_EQ(tree(graph, "a", {"d"}, {"x", "z"}),
              (Strings{"a>b x many_to_one [x_id=id]", "b>d z many_to_one [z_id=id]"}));
    // Through b costs 0 + 2, the same as the direct edge: the tie goes to the path that holds a
    // preferred edge, so `through` can choose a role's longer path. A view named in `through`
    // prefers the edges into it.
    for (const Strings& through : {Strings{"x"}, Strings{"b"}})
        EXPECT_EQ(tree(graph, "a", {"d"}, through),
                  (Strings{"a>b x many_to_one [x_id=id]", "b>d z many_to_one [z_id=id]"}));
    EXPECT_EQ(tree(graph, "a", {"d"}, {"unrelated"}), (Strings{"a>d direct many_to_one [d_id=id]"}));
}

TEST(FindJoinTreeTest, MergesPathsOverTargetsInOrder) {
    const auto [views, graph] = graph_of({
        entity_view("orders", {entity("customer", kForeign, "customer_id")}),
        entity_view("customers", {entity("customer", kPrimary, "id"), entity("region", kForeign, "region_id"),
                                  entity("country", kForeign, "country_id")}),
        entity_view("regions", {entity("region", kPrimary, "id")}),
        entity_view("countries", {entity("country", kPrimary, "id")}),
    });
    EXPECT_EQ(tree(graph, "orders", {"orders", "regions", "countries", "customers"}),
              (Strings{"orders>customers customer many_to_one [customer_id=id]",
                       "customers>regions region many_to_one [region_id=id]",
                       "customers>countries country many_to_one [country_id=id]"}));
    EXPECT_EQ(tree(graph, "orders", {}), Strings{});
    EXPECT_EQ(tree(graph, "orders", {"orders"}), Strings{});
}

TEST(FindJoinTreeTest, Errors) {
    const auto [views, graph] = diamond();
    EXPECT_EQ(tree(graph, "nope", {"d"}), (Strings{"error: View 'nope' not found in join graph"}));
    EXPECT_EQ(tree(graph, "a", {"d", "nope"}), (Strings{"error: View 'nope' not found in join graph"}));
    EXPECT_EQ(tree(graph, "a", {"island"}), (Strings{"error: No join path found between 'a' and 'island'"}));
    EXPECT_EQ(tree(graph, "island", {"a"}, {"x"}), (Strings{"error: No join path found between 'island' and 'a'"}));
    auto result = find_join_tree(graph, "a", {"island"}, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::JoinError);
}

}  // namespace
}  // namespace tessera
