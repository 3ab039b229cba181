#include "analysis/bridges.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <utility>

namespace tessera {

namespace {

constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
// Paths examined before the choice settles for the best found so far: only a dense graph with a
// great many equally cheap paths gets this far, and the search visits them in name order.
constexpr std::size_t kMaxExpansions = 4096;

std::uint64_t edge_cost(const std::vector<std::string>& preferred, const JoinEdge& edge) {
    if (preferred.empty()) return 1;
    return is_preferred_edge(preferred, edge) ? 0 : 2;
}

std::size_t bridge_count(const JoinGraph& graph, std::span<const std::size_t> path) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < path.size(); ++i)
        if (graph.edges[path[i - 1]].relationship == Relationship::OneToMany &&
            graph.edges[path[i]].relationship == Relationship::ManyToOne)
            ++count;
    return count;
}

// Cost of the cheapest path from every node to `target`. Every edge has a twin in the other
// direction with the same entity, so this is the cost from `target` to every node. The search
// ends once every node no dearer than `base` is settled: a node left dearer (or unreached) can lie
// on no cheapest path from `base`, and the walk below prunes it all the same.
std::vector<std::uint64_t> costs_to(const JoinGraph& graph, std::size_t target, std::size_t base,
                                    const std::vector<std::string>& preferred) {
    std::vector<std::uint64_t> cost(graph.nodes.size(), kUnreached);
    using Entry = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> frontier;
    cost[target] = 0;
    frontier.emplace(0, target);
    while (!frontier.empty()) {
        auto [c, node] = frontier.top();
        frontier.pop();
        if (c != cost[node]) continue;
        if (cost[base] != kUnreached && c > cost[base]) break;
        for (std::size_t index : graph.outgoing(node)) {
            const JoinEdge& edge = graph.edges[index];
            const std::uint64_t next = c + edge_cost(preferred, edge);
            if (next < cost[edge.to_node]) {
                cost[edge.to_node] = next;
                frontier.emplace(next, edge.to_node);
            }
        }
    }
    return cost;
}

class CheapestPaths {
public:
    CheapestPaths(const JoinGraph& graph, std::size_t base, std::size_t target, const std::vector<std::string>& preferred)
        : graph_(graph), target_(target), preferred_(preferred), to_target_(costs_to(graph, target, base, preferred)),
          on_path_(graph.nodes.size(), false) {}

    std::vector<std::size_t> best_from(std::size_t base) {
        budget_ = to_target_[base];
        on_path_[base] = true;
        walk(base, 0, 0);
        return best_;
    }

    // How many cheapest paths lead from `base`, counted up to `limit`.
    std::size_t count_from(std::size_t base, std::size_t limit) {
        limit_ = limit;
        best_from(base);
        return found_;
    }

private:
    // (more preferred edges, fewer bridges, names in order): smaller is better.
    bool better(std::size_t preferred_edges) const {
        if (best_.empty()) return true;
        if (preferred_edges != best_preferred_) return preferred_edges > best_preferred_;
        const std::size_t bridges = bridge_count(graph_, path_), best_bridges = bridge_count(graph_, best_);
        if (bridges != best_bridges) return bridges < best_bridges;
        auto key = [&](std::size_t edge) { return std::tuple(graph_.edges[edge].to, graph_.edges[edge].entity); };
        return std::lexicographical_compare(path_.begin(), path_.end(), best_.begin(), best_.end(),
                                            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    }

    void walk(std::size_t node, std::uint64_t cost, std::size_t preferred_edges) {
        if (++expansions_ > kMaxExpansions || found_ >= limit_) return;
        if (node == target_) {
            ++found_;
            if (better(preferred_edges)) {
                best_ = path_;
                best_preferred_ = preferred_edges;
            }
            return;
        }
        std::vector<std::size_t> out(graph_.outgoing(node).begin(), graph_.outgoing(node).end());
        std::sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
            return std::tuple(graph_.edges[a].to, graph_.edges[a].entity, a) <
                   std::tuple(graph_.edges[b].to, graph_.edges[b].entity, b);
        });
        for (std::size_t index : out) {
            const JoinEdge& edge = graph_.edges[index];
            const std::size_t next = edge.to_node;
            if (on_path_[next] || to_target_[next] == kUnreached) continue;
            const std::uint64_t reached = cost + edge_cost(preferred_, edge);
            if (reached + to_target_[next] > budget_) continue;
            on_path_[next] = true;
            path_.push_back(index);
            walk(next, reached, preferred_edges + (is_preferred_edge(preferred_, edge) ? 1 : 0));
            path_.pop_back();
            on_path_[next] = false;
        }
    }

    const JoinGraph& graph_;
    std::size_t target_;
    const std::vector<std::string>& preferred_;
    std::vector<std::uint64_t> to_target_;
    std::vector<bool> on_path_;
    std::vector<std::size_t> path_;
    std::vector<std::size_t> best_;
    std::size_t best_preferred_ = 0;
    std::uint64_t budget_ = 0;
    std::size_t expansions_ = 0;
    std::size_t found_ = 0;
    std::size_t limit_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace

std::vector<std::size_t> settle_bridges(const JoinGraph& graph, std::size_t base, std::size_t target,
                                        const std::vector<std::string>& preferred, std::vector<std::size_t> path) {
    if (bridge_count(graph, path) == 0) return path;
    std::vector<std::size_t> best = CheapestPaths(graph, base, target, preferred).best_from(base);
    return best.empty() ? path : best;
}

bool has_other_cheapest_path(const JoinGraph& graph, std::size_t base, std::size_t target,
                             const std::vector<std::string>& preferred) {
    return CheapestPaths(graph, base, target, preferred).count_from(base, 2) > 1;
}

std::vector<Bridge> tree_bridges(std::string_view start, std::span<const JoinEdge> tree) {
    std::vector<Bridge> bridges;
    for (const JoinEdge& leaving : tree) {
        if (leaving.relationship != Relationship::ManyToOne) continue;
        auto entering = std::find_if(tree.begin(), tree.end(), [&](const JoinEdge& e) { return e.to == leaving.from; });
        if (entering != tree.end() && entering->relationship == Relationship::OneToMany)
            bridges.push_back({start, leaving.from, leaving.to});
    }
    return bridges;
}

}  // namespace tessera
