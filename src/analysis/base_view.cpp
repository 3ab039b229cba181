/*
 * Tries each view of a bound query as the root of a join tree and keeps the one that reaches all
 * the others over the fewest edges, settling ties by the query's measure and member counts. When
 * no root works, a fallback view is chosen only to be named in the error, and a helper searches
 * again view by view to explain what is unreachable. The code relies on `query.views` being sorted
 * and not empty, as `bind_query` leaves it.
 */
#include "analysis/base_view.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unordered_map>
#include <unordered_set>

namespace tessera {

namespace {

// What keeps the query's views apart: the views that no path of entities reaches from the base,
// and the entities among the query's views that no view declares as its primary key (a join needs
// one view with `type: primary` for the entity and another with `type: foreign`).
std::string unjoined_detail(const SemanticLayer& layer, const std::string& base, const std::vector<std::string>& views) {
    std::vector<std::string_view> apart;
    // One target at a time, because a search for all the views together fails as a whole and would
    // not tell which view is out of reach.
    for (const std::string& view : views)
        if (view != base && !find_join_tree_edges(layer.join_graph, base, {view}, {})) apart.push_back(view);
    if (apart.empty()) return "";
    // Gathered from all the layer's views, not just the query's, so an entity whose primary view
    // is merely absent from the query is not reported as undeclared.
    std::unordered_set<std::string_view> primary;
    for (const View& view : layer.views)
        for (const Entity& entity : view.entities)
            if (entity.type == EntityType::Primary) primary.insert(entity.name);
    std::vector<std::string> unmatched;
    auto note_entities = [&](std::string_view name) {
        const View* view = layer.find_view(name);
        // A filter leaf keeps its binding error, so a view named only in a filter can get this far
        // without existing.
        if (view == nullptr) return;
        for (const Entity& entity : view->entities)
            if (!primary.contains(entity.name))
                unmatched.push_back(fmt::format("'{}' (in '{}')", entity.name, view->name));
    };
    note_entities(base);
    for (std::string_view view : apart) note_entities(view);
    std::string detail = fmt::format(": no path of entities joins '{}' to '{}'", base, fmt::join(apart, "', '"));
    if (!unmatched.empty())
        detail += fmt::format("; no view declares the entity {} as `type: primary`", fmt::join(unmatched, ", "));
    return detail;
}

}  // namespace

Result<std::string> choose_base_view(const SemanticLayer& layer, const BoundQuery& query) {
    const std::vector<std::string>& views = query.views;
    if (views.size() == 1) return views.front();
    // Indexing with `[]` below gives zero for a view that only segments or filters name. A measure
    // counts in both maps.
    std::unordered_map<std::string_view, std::size_t> measure_count, member_count;
    for (const BoundMeasure& m : query.measures) {
        ++measure_count[m.view];
        ++member_count[m.view];
    }
    for (const BoundDimension& d : query.dimensions) ++member_count[d.view];
    for (const BoundTimeDimension& td : query.time_dimensions) ++member_count[td.view];

    const std::string* best = nullptr;
    std::size_t best_edges = 0;
    for (const std::string& v : views) {
        std::vector<std::string> targets;
        for (const std::string& other : views)
            if (other != v) targets.push_back(other);
        auto tree = find_join_tree_edges(layer.join_graph, v, targets, {});
        if (!tree) continue;
        std::size_t edges = tree->size();
        // Trees of 2, 1 and 1 edges: the second view replaces the first, and the third goes to the
        // tie-break.
        bool better = best == nullptr || edges < best_edges;
        if (!better && edges == best_edges) {
            if (measure_count[v] != measure_count[*best])
                better = measure_count[v] > measure_count[*best];
            else
                better = member_count[v] > member_count[*best];  // earlier in sorted order on a full tie
        }
        if (better) {
            best = &v;
            best_edges = edges;
        }
    }
    if (best != nullptr) return *best;

    // Again the first in sorted order wins among equal member counts.
    const std::string* fallback = &views.front();
    for (const std::string& v : views)
        if (member_count[v] > member_count[*fallback]) fallback = &v;
    return query_error(fmt::format("No valid join tree found; using '{}' as base view{}", *fallback,
                                   unjoined_detail(layer, *fallback, views)));
}

}  // namespace tessera
