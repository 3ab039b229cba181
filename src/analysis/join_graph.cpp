#include "analysis/join_graph.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <span>
#include <tuple>

#include "analysis/bridges.h"

namespace tessera {

namespace {

constexpr std::size_t kNoEdge = static_cast<std::size_t>(-1);

// Views of the views' own records, which outlive the graph's construction.
struct Declaration {
    std::string_view view;
    const Entity* entity;
};


std::optional<std::size_t> node_index(const JoinGraph& graph, std::string_view view) {
    auto it = graph.node_of.find(view);
    if (it == graph.node_of.end()) return std::nullopt;
    return it->second;
}

// Edge indices on the path base -> target, read back from the edge each node was reached through.
std::vector<std::size_t> trace_path(const JoinGraph& graph, const std::vector<std::size_t>& reached_by,
                                    std::size_t base, std::size_t target) {
    std::size_t length = 0;
    for (std::size_t node = target; node != base; node = graph.edges[reached_by[node]].from_node) ++length;
    std::vector<std::size_t> path(length);
    for (std::size_t node = target; node != base; node = graph.edges[reached_by[node]].from_node)
        path[--length] = reached_by[node];
    return path;
}

// Counts down the targets a search still has to reach (or settle); a search stops when none is
// left, since what it would find beyond them changes no edge on their paths.
class TargetsLeft {
public:
    TargetsLeft(std::size_t nodes, std::span<const std::size_t> targets) : wanted_(nodes, false) {
        for (std::size_t target : targets)
            if (!wanted_[target]) {
                wanted_[target] = true;
                ++left_;
            }
    }
    // True once the last target is done.
    bool done_with(std::size_t node) {
        if (wanted_[node]) {
            wanted_[node] = false;
            --left_;
        }
        return left_ == 0;
    }
    bool none() const { return left_ == 0; }

private:
    std::vector<bool> wanted_;
    std::size_t left_ = 0;
};

// Fewest edges; among equally short paths the one that newest-first adjacency reaches first.
void breadth_first_tree(const JoinGraph& graph, std::size_t base, std::vector<std::size_t>& reached_by,
                        TargetsLeft& left) {
    std::vector<std::size_t> queue{base};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto out = graph.outgoing(queue[head]);
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            std::size_t next = graph.edges[*it].to_node;
            if (next == base || reached_by[next] != kNoEdge) continue;
            reached_by[next] = *it;
            if (left.done_with(next)) return;
            queue.push_back(next);
        }
    }
}

// Cheapest paths where preferred edges (of a named entity, or into a named view) cost 0 and others 2. Among equally cheap paths
// the one with more preferred edges wins, so that `through` decides a tie between a direct edge
// and a longer route through the named entity. Nodes settle by distance, then by more preferred
// edges, then by lower node index; a recorded edge is replaced only by a strictly better reach.
void preferred_tree(const JoinGraph& graph, std::size_t base, const std::vector<std::string>& preferred,
                    std::vector<std::size_t>& reached_by, TargetsLeft& left) {
    constexpr std::uint64_t kUnreached = static_cast<std::uint64_t>(-1);
    std::vector<std::uint64_t> distance(graph.nodes.size(), kUnreached);
    std::vector<std::uint64_t> preferred_edges(graph.nodes.size(), 0);
    std::vector<bool> settled(graph.nodes.size(), false);
    // (distance, minus the preferred edges so that more settle first, node index)
    using Entry = std::tuple<std::uint64_t, std::int64_t, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> frontier;
    distance[base] = 0;
    frontier.emplace(0, 0, base);
    while (!frontier.empty()) {
        auto [dist, negated_count, node] = frontier.top();
        frontier.pop();
        const auto count = static_cast<std::uint64_t>(-negated_count);
        if (settled[node] || dist != distance[node] || count != preferred_edges[node]) continue;
        settled[node] = true;
        if (left.done_with(node)) return;
        const auto out = graph.outgoing(node);
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            const JoinEdge& edge = graph.edges[*it];
            std::size_t next = edge.to_node;
            if (settled[next]) continue;
            const bool on_preferred = is_preferred_edge(preferred, edge);
            std::uint64_t candidate = dist + (on_preferred ? 0 : 2);
            std::uint64_t candidate_count = count + (on_preferred ? 1 : 0);
            if (candidate > distance[next]) continue;
            if (candidate == distance[next] && candidate_count <= preferred_edges[next]) continue;
            distance[next] = candidate;
            preferred_edges[next] = candidate_count;
            reached_by[next] = *it;
            frontier.emplace(candidate, -static_cast<std::int64_t>(candidate_count), next);
        }
    }
}

// The edge through which every node is reached from `base` (kNoEdge for `base` itself and for the
// nodes it does not reach). A path read back from it is the one a search that stopped at its
// target would take: a node's edge is final once it is reached (breadth first) or settled.
// Only the paths to `targets` are searched for: the search stops once they are all final.
std::vector<std::size_t> search_tree(const JoinGraph& graph, std::size_t base,
                                     const std::vector<std::string>& preferred, std::span<const std::size_t> targets) {
    std::vector<std::size_t> reached_by(graph.nodes.size(), kNoEdge);
    TargetsLeft left(graph.nodes.size(), targets);
    if (left.none()) return reached_by;
    if (preferred.empty())
        breadth_first_tree(graph, base, reached_by, left);
    else
        preferred_tree(graph, base, preferred, reached_by, left);
    return reached_by;
}

}  // namespace

JoinGraph build_join_graph(const std::vector<View>& views) {
    JoinGraph graph;
    graph.nodes.reserve(views.size());
    for (const View& view : views) graph.nodes.push_back(view.name);
    graph.node_of.reserve(views.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) graph.node_of.insert_or_assign(graph.nodes[i], i);

    std::vector<Declaration> foreign, primary;
    for (const View& view : views) {
        for (const Entity& entity : view.entities) {
            switch (entity.type) {
                case EntityType::Foreign: foreign.push_back({view.name, &entity}); break;
                case EntityType::Primary: primary.push_back({view.name, &entity}); break;
            }
        }
    }
    // Primary declarations by entity name, each name's in declaration order.
    auto by_entity = [](const Declaration& a, const Declaration& b) { return a.entity->name < b.entity->name; };
    std::ranges::stable_sort(primary, by_entity);

    // Every foreign declaration pairs with every primary one of its entity in another view, as
    // two directed edges; `visit(f, p)` is called for each pairing in edge order.
    auto for_each_pairing = [&](auto visit) {
        for (const Declaration& f : foreign) {
            auto [first, last] = std::ranges::equal_range(primary, f, by_entity);
            for (const Declaration& p : std::ranges::subrange(first, last))
                if (p.view != f.view) visit(f, p);
        }
    };
    // The key pairs are counted first so that their pool never moves under the edges' spans.
    std::size_t pairings = 0, key_count = 0;
    for_each_pairing([&](const Declaration& f, const Declaration& p) {
        ++pairings;
        key_count += 2 * std::min(f.entity->key_list().size(), p.entity->key_list().size());
    });
    graph.edges.reserve(2 * pairings);
    graph.key_pairs.reserve(key_count);
    auto add_edge = [&](const Declaration& from, const Declaration& to, Relationship relationship) {
        auto from_keys = from.entity->key_list();
        auto to_keys = to.entity->key_list();
        const std::size_t first = graph.key_pairs.size();
        for (std::size_t i = 0; i < std::min(from_keys.size(), to_keys.size()); ++i)
            graph.key_pairs.emplace_back(from_keys[i], to_keys[i]);
        JoinEdge edge{from.view, to.view, from.entity->name,
                      std::span(graph.key_pairs).subspan(first, graph.key_pairs.size() - first), relationship};
        edge.from_node = graph.node_of.find(edge.from)->second;
        edge.to_node = graph.node_of.find(edge.to)->second;
        graph.edges.push_back(edge);
    };
    for_each_pairing([&](const Declaration& f, const Declaration& p) {
        add_edge(f, p, Relationship::ManyToOne);
        add_edge(p, f, Relationship::OneToMany);
    });

    graph.out_start.assign(graph.nodes.size() + 1, 0);
    for (const JoinEdge& edge : graph.edges) ++graph.out_start[edge.from_node + 1];
    for (std::size_t node = 0; node < graph.nodes.size(); ++node) graph.out_start[node + 1] += graph.out_start[node];
    graph.out_edges.resize(graph.edges.size());
    std::vector<std::size_t> next(graph.out_start.begin(), graph.out_start.end() - 1);
    for (std::size_t index = 0; index < graph.edges.size(); ++index)
        graph.out_edges[next[graph.edges[index].from_node]++] = index;
    return graph;
}

bool is_preferred_edge(const std::vector<std::string>& preferred, const JoinEdge& edge) {
    for (const std::string& name : preferred)
        if (name == edge.entity || name == edge.to) return true;
    return false;
}

std::vector<const JoinEdge*> edges_from(const JoinGraph& graph, std::string_view view) {
    std::vector<const JoinEdge*> edges;
    auto node = node_index(graph, view);
    if (!node) return edges;
    const auto out = graph.outgoing(*node);
    edges.reserve(out.size());
    for (auto it = out.rbegin(); it != out.rend(); ++it) edges.push_back(&graph.edges[*it]);
    return edges;
}

std::optional<std::vector<std::size_t>> join_path(const JoinGraph& graph, std::size_t base, std::size_t target,
                                                  const std::vector<std::string>& preferred) {
    if (base == target) return std::vector<std::size_t>{};
    const std::size_t targets[] = {target};
    std::vector<std::size_t> reached_by = search_tree(graph, base, preferred, targets);
    if (reached_by[target] == kNoEdge) return std::nullopt;
    return settle_bridges(graph, base, target, preferred, trace_path(graph, reached_by, base, target));
}

Result<std::vector<JoinEdge>> find_join_tree(const JoinGraph& graph, std::string_view base,
                                             const std::vector<std::string>& targets,
                                             const std::vector<std::string>& preferred) {
    TRY(std::vector<std::size_t> indices, find_join_tree_edges(graph, base, targets, preferred));
    std::vector<JoinEdge> tree;
    tree.reserve(indices.size());
    for (std::size_t index : indices) tree.push_back(graph.edges[index]);
    return tree;
}

Result<std::vector<std::size_t>> find_join_tree_edges(const JoinGraph& graph, std::string_view base,
                                                      const std::vector<std::string>& targets,
                                                      const std::vector<std::string>& preferred) {
    std::vector<std::size_t> tree;
    std::optional<std::size_t> base_node;
    // The nodes the search has to reach (the views that exist: the loop below reports the others
    // in target order).
    std::vector<std::size_t> target_nodes;
    for (const std::string& target : targets)
        if (auto node = node_index(graph, target)) target_nodes.push_back(*node);
    std::vector<std::size_t> reached_by;  // searched once, at the first target that needs a path
    std::vector<bool> joined;             // nodes whose edge is in the tree: one edge reaches each node
    for (const std::string& target : targets) {
        if (target == base) continue;
        if (!base_node) base_node = node_index(graph, base);
        if (!base_node) return join_error(fmt::format("View '{}' not found in join graph", base));
        auto target_node = node_index(graph, target);
        if (!target_node) return join_error(fmt::format("View '{}' not found in join graph", target));
        if (*base_node == *target_node) continue;

        if (reached_by.empty()) {
            std::erase(target_nodes, *base_node);
            reached_by = search_tree(graph, *base_node, preferred, target_nodes);
            joined.assign(graph.nodes.size(), false);
        }
        if (reached_by[*target_node] == kNoEdge)
            return join_error(fmt::format("No join path found between '{}' and '{}'", base, target));
        for (std::size_t index : settle_bridges(graph, *base_node, *target_node, preferred,
                                                trace_path(graph, reached_by, *base_node, *target_node))) {
            std::size_t to = graph.edges[index].to_node;
            if (!joined[to]) {
                joined[to] = true;
                tree.push_back(index);
            }
        }
    }
    return tree;
}

}  // namespace tessera
