#include "analysis/multiplied_views.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace tessera {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The views as indices, and the edges as lists of `to` views per `from` view.
struct IndexedTree {
    std::vector<std::string_view> names;             // base first, then edge ends in edge order
    std::vector<std::vector<std::size_t>> children;  // per view, the `to` of its edges in edge order
    std::vector<std::size_t> to_of_edge;             // per edge, its `to` view

    IndexedTree(const std::string& base, const std::vector<JoinEdge>& edges) {
        std::unordered_map<std::string_view, std::size_t> index_of;
        auto index = [&](std::string_view name) {
            auto [it, added] = index_of.try_emplace(name, names.size());
            if (added) {
                names.push_back(name);
                children.emplace_back();
            }
            return it->second;
        };
        index(base);
        to_of_edge.reserve(edges.size());
        for (const JoinEdge& e : edges) {
            const std::size_t from = index(e.from);
            const std::size_t to = index(e.to);
            children[from].push_back(to);
            to_of_edge.push_back(to);
        }
    }
};

// Preorder positions of a forest: view v's descendants, v included, hold positions
// [enter[v], leave[v]). Empty when the edges are not a forest (a view the `to` of two edges, or
// a cycle).
struct Preorder {
    std::vector<std::size_t> order;  // views in preorder
    std::vector<std::size_t> parent;
    std::vector<std::size_t> enter;
    std::vector<std::size_t> leave;
};

std::optional<Preorder> forest_preorder(const IndexedTree& tree) {
    const std::size_t n = tree.names.size();
    Preorder p{{}, std::vector<std::size_t>(n, kNone), std::vector<std::size_t>(n, kNone),
               std::vector<std::size_t>(n, kNone)};
    std::vector<std::size_t> incoming(n, 0);
    for (std::size_t to : tree.to_of_edge)
        if (++incoming[to] > 1) return std::nullopt;
    p.order.reserve(n);
    // Iterative depth-first walk: a view is entered when pushed and left when its children are done.
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // (view, next child)
    stack.reserve(n);
    for (std::size_t root = 0; root < n; ++root) {
        if (incoming[root] != 0) continue;
        p.enter[root] = p.order.size();
        p.order.push_back(root);
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [view, next] = stack.back();
            if (next == tree.children[view].size()) {
                p.leave[view] = p.order.size();
                stack.pop_back();
                continue;
            }
            const std::size_t child = tree.children[view][next++];
            p.parent[child] = view;
            p.enter[child] = p.order.size();
            p.order.push_back(child);
            stack.emplace_back(child, 0);
        }
    }
    if (p.order.size() != n) return std::nullopt;  // the views left over lie on a cycle
    return p;
}

std::vector<bool> multiplied_in_forest(const IndexedTree& tree, const std::vector<JoinEdge>& edges,
                                       const Preorder& p) {
    const std::size_t n = tree.names.size();
    // Beyond a many-to-one edge: a view whose ancestor-or-self is such an edge's `to`.
    std::vector<bool> beyond_many_to_one(n, false);
    // Beyond every one-to-many edge: the intersection of their subtrees, one preorder interval.
    bool any_one_to_many = false;
    std::size_t low = 0;
    std::size_t high = n;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::size_t to = tree.to_of_edge[i];
        switch (edges[i].relationship) {
            case Relationship::ManyToOne: beyond_many_to_one[to] = true; break;
            case Relationship::OneToMany:
                any_one_to_many = true;
                low = std::max(low, p.enter[to]);
                high = std::min(high, p.leave[to]);
                break;
        }
    }
    std::vector<bool> multiplied(n, false);
    for (std::size_t view : p.order) {  // parents before children
        if (p.parent[view] != kNone && beyond_many_to_one[p.parent[view]]) beyond_many_to_one[view] = true;
        const bool beyond_every_one_to_many = p.enter[view] >= low && p.enter[view] < high;
        multiplied[view] = beyond_many_to_one[view] || (any_one_to_many && !beyond_every_one_to_many);
    }
    return multiplied;
}

// The definition itself, one walk per edge, for edge lists that are not a forest.
std::vector<bool> multiplied_by_walks(const IndexedTree& tree, const std::vector<JoinEdge>& edges) {
    const std::size_t n = tree.names.size();
    std::vector<bool> multiplied(n, false);
    std::vector<bool> beyond(n);
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        std::fill(beyond.begin(), beyond.end(), false);
        pending.assign(1, tree.to_of_edge[i]);
        while (!pending.empty()) {
            const std::size_t view = pending.back();
            pending.pop_back();
            if (beyond[view]) continue;
            beyond[view] = true;
            for (std::size_t child : tree.children[view]) pending.push_back(child);
        }
        const bool many_to_one = edges[i].relationship == Relationship::ManyToOne;
        for (std::size_t v = 0; v < n; ++v)
            if (beyond[v] == many_to_one) multiplied[v] = true;
    }
    return multiplied;
}

}  // namespace

std::set<std::string> multiplied_views(const std::string& base, const std::vector<JoinEdge>& tree) {
    const IndexedTree indexed(base, tree);
    const auto preorder = forest_preorder(indexed);
    const std::vector<bool> multiplied =
        preorder ? multiplied_in_forest(indexed, tree, *preorder) : multiplied_by_walks(indexed, tree);
    std::set<std::string> out;
    for (std::size_t v = 0; v < indexed.names.size(); ++v)
        if (multiplied[v]) out.emplace(indexed.names[v]);
    return out;
}

}  // namespace tessera
