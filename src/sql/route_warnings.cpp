/*
 * Sends two kinds of warning through ctx.warn, both worked out from join trees that are already
 * chosen; neither changes a tree or stops the query. A tree is a flat list of edges, so a route is
 * recovered backwards: entering finds the edge that leads into a view, and route_text repeats that
 * step until it meets the start. warn_bridges looks at one tree, while warn_roles compares the
 * trees of several facts for each dimension view.
 */
#include "sql/route_warnings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "analysis/bridges.h"

namespace tessera {

namespace {

// Returns the first edge that ends in the view, or null when the tree does not reach it, as for
// the start itself. The pointer refers into the caller's span.
const JoinEdge* entering(std::span<const JoinEdge> tree, std::string_view view) {
    auto it = std::find_if(tree.begin(), tree.end(), [&](const JoinEdge& e) { return e.to == view; });
    return it == tree.end() ? nullptr : &*it;
}

// "orders -> customer -> nation"
std::string route_text(std::string_view start, std::span<const JoinEdge> tree, std::string_view view) {
    std::vector<std::string_view> views{view};
    // Walks from the target to the start, so the names are collected in reverse: for nation the
    // list becomes nation, customer, then orders, and is turned round before joining.
    for (const JoinEdge* edge = entering(tree, view); edge != nullptr && edge->from != start;
         edge = entering(tree, edge->from))
        views.push_back(edge->from);
    views.push_back(start);
    std::reverse(views.begin(), views.end());
    return fmt::format("{}", fmt::join(views, " -> "));
}

}  // namespace

void warn_bridges(const GeneratorContext& ctx, const std::vector<std::string>& named_views, std::string_view start,
                  std::span<const JoinEdge> tree, const std::vector<std::string>& through) {
    const JoinGraph& graph = ctx.layer.join_graph;
    for (const Bridge& bridge : tree_bridges(start, tree)) {
        // The binary search relies on named_views being sorted; in an unsorted list a named view
        // could be missed and warned about.
        if (std::binary_search(named_views.begin(), named_views.end(), bridge.bridge)) continue;
        if (!has_other_cheapest_path(graph, graph.node_of.at(bridge.start), graph.node_of.at(bridge.reached), through))
            continue;
        ctx.warn(fmt::format(
            "Warning: '{}' reaches '{}' through '{}' ({}), a view that no member of the query names: its rows "
            "decide which '{}' rows belong to each '{}' row. Of the shortest routes, the one with the most `through` "
            "entities is taken, then the fewest such bridges, then the first by view names; name the entity of "
            "another route in `through` to bridge through another view.",
            bridge.start, bridge.reached, bridge.bridge, route_text(start, tree, bridge.reached), bridge.reached,
            bridge.start));
    }
}

void warn_roles(const GeneratorContext& ctx, const std::vector<FactTreeOf>& facts,
                const std::vector<std::string>& dimension_views) {
    for (const std::string& view : dimension_views) {
        // The view before `view` on each fact's route. A route from a fact of the query's own key
        // (its own or another fact's) is that fact's natural role: all such routes agree.
        std::vector<std::string> routes;
        std::vector<std::string_view> through;
        for (const FactTreeOf& fact : facts) {
            // A fact that is itself the dimension view has no route to compare.
            if (fact.view == view) continue;
            const JoinEdge* edge = entering(fact.tree, view);
            if (edge == nullptr) continue;
            const bool from_fact = std::any_of(facts.begin(), facts.end(),
                                               [&](const FactTreeOf& f) { return f.view == edge->from; });
            // The empty name stands for every route whose last step leaves a fact, so steps from
            // two different facts compare equal here.
            through.push_back(from_fact ? std::string_view() : edge->from);
            routes.push_back(route_text(fact.view, fact.tree, view));
        }
        // With no unequal neighbours, all entries are equal. Entries customer, customer, supplier
        // differ at the second pair and warn; an empty list or a single route has no pair and
        // stays silent.
        if (std::adjacent_find(through.begin(), through.end(), std::not_equal_to<>()) == through.end()) continue;
        ctx.warn(fmt::format(
            "Warning: the facts of this query reach '{}' by different routes ({}); each fact is answered by its own "
            "route, so their columns stand for different roles of '{}'. To align them, name the entities of one "
            "route in `through`, or give each role a view of its own (`extends`).",
            view, fmt::join(routes, "; "), view));
    }
}

}  // namespace tessera
