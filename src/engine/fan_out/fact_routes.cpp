#include "engine/fan_out/fact_routes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <queue>
#include <set>
#include <unordered_map>

namespace tessera {

namespace {

constexpr std::size_t kUnreached = std::numeric_limits<std::size_t>::max();
// Alternative routes examined for one view before the search gives up: only a dense graph
// in which no route serves every fact gets this far.
constexpr std::size_t kMaxRouteSearch = 4096;

// Breadth-first distances from one view, with the edge each view was first reached
// through (newest-first adjacency, as in the join planner). The many-to-one walk takes
// only the joins that never repeat the start view's rows.
struct Reach {
    std::vector<std::size_t> distance;
    std::vector<std::size_t> reached_by;
};

Reach breadth_first(const JoinGraph& graph, std::size_t start, bool only_many_to_one) {
    Reach reach{std::vector<std::size_t>(graph.nodes.size(), kUnreached),
                std::vector<std::size_t>(graph.nodes.size(), kUnreached)};
    std::vector<std::size_t> queue{start};
    reach.distance[start] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t node = queue[head];
        const auto out = graph.outgoing(node);
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            const JoinEdge& edge = graph.edges[*it];
            if (only_many_to_one && edge.relationship != Relationship::ManyToOne) continue;
            const std::size_t next = edge.to_node;
            if (reach.distance[next] != kUnreached) continue;
            reach.distance[next] = reach.distance[node] + 1;
            reach.reached_by[next] = *it;
            queue.push_back(next);
        }
    }
    return reach;
}

std::vector<std::size_t> path_to(const JoinGraph& graph, const Reach& reach, std::size_t start, std::size_t target) {
    std::vector<std::size_t> path;
    for (std::size_t node = target; node != start;) {
        const std::size_t edge = reach.reached_by[node];
        path.push_back(edge);
        node = graph.edges[edge].from_node;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

struct FactReach {
    std::size_t node;
    Reach all;
    Reach many_to_one;
};

struct Attachment {
    std::size_t index;               // position of the view on the route
    std::vector<std::size_t> path;   // the fact's edges to that view
};

class RoutePlanner {
public:
    RoutePlanner(const GeneratorContext& ctx, const std::vector<FactNeeds>& facts,
                 const std::vector<std::string>& through)
        : graph_(ctx.layer.join_graph), facts_(facts), through_(through) {}

    Result<std::vector<std::vector<JoinEdge>>> plan(const std::string& base) {
        TRY(base_, node(base));
        std::vector<std::size_t> targets;
        for (const FactNeeds& fact : facts_) {
            TRY(std::size_t fact_node, node(fact.view));
            reach_.push_back({fact_node, breadth_first(graph_, fact_node, false), breadth_first(graph_, fact_node, true)});
            std::vector<std::size_t> needs;
            for (const std::string& view : fact.needed) {
                TRY(std::size_t needed, node(view));
                if (needed != fact_node) needs.push_back(needed);
            }
            needs_.push_back(std::move(needs));
            targets.push_back(fact_node);
        }
        RETURN_IF_ERROR(route_all(targets));
        std::vector<std::vector<JoinEdge>> trees;
        for (std::size_t f = 0; f < facts_.size(); ++f) {
            TRY(std::vector<JoinEdge> tree, fact_tree(f));
            trees.push_back(std::move(tree));
        }
        return trees;
    }

private:
    Result<std::size_t> node(const std::string& view) const {
        auto it = graph_.node_of.find(view);
        if (it == graph_.node_of.end()) return join_error(fmt::format("View '{}' not found in join graph", view));
        return it->second;
    }

    std::size_t to(std::size_t edge) const { return graph_.edges[edge].to_node; }
    bool in_tree(std::size_t node) const { return node == base_ || parent_.count(node) > 0; }

    std::vector<std::size_t> route(std::size_t node) const {
        std::vector<std::size_t> edges;
        while (node != base_) {
            const std::size_t edge = parent_.at(node);
            edges.push_back(edge);
            node = graph_.edges[edge].from_node;
        }
        std::reverse(edges.begin(), edges.end());
        return edges;
    }

    std::vector<std::size_t> route_nodes(const std::vector<std::size_t>& route) const {
        std::vector<std::size_t> nodes{base_};
        for (std::size_t edge : route) nodes.push_back(to(edge));
        return nodes;
    }

    std::optional<Attachment> attach(const FactReach& fact, const std::vector<std::size_t>& nodes) const {
        std::size_t nearest = kUnreached;
        for (std::size_t n : nodes) nearest = std::min(nearest, fact.all.distance[n]);
        if (nearest == kUnreached) return std::nullopt;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (fact.all.distance[nodes[i]] == nearest && fact.many_to_one.distance[nodes[i]] == nearest)
                return Attachment{i, path_to(graph_, fact.many_to_one, fact.node, nodes[i])};
        // Every nearest view of the route is behind a join that repeats the fact's rows. That
        // is the fact's own fan-out when it cannot reach the target any other way; when it
        // can, the route is another one than the fact's.
        if (fact.many_to_one.distance[nodes.back()] != kUnreached) return std::nullopt;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (fact.all.distance[nodes[i]] == nearest)
                return Attachment{i, path_to(graph_, fact.all, fact.node, nodes[i])};
        return std::nullopt;
    }

    std::vector<std::size_t> users_of(std::size_t target) const {
        std::vector<std::size_t> users;
        for (std::size_t f = 0; f < facts_.size(); ++f)
            if (std::find(needs_[f].begin(), needs_[f].end(), target) != needs_[f].end()) users.push_back(f);
        return users;
    }

    bool serves(const std::vector<std::size_t>& route, const std::vector<std::size_t>& users) const {
        const std::vector<std::size_t> nodes = route_nodes(route);
        for (std::size_t f : users)
            if (!attach(reach_[f], nodes)) return false;
        return true;
    }

    // A route may share the start of the routes already taken, then goes through views of
    // its own only: every view is reached one way.
    bool consistent(const std::vector<std::size_t>& path) const {
        bool left_tree = false;
        std::set<std::size_t> seen{base_};
        for (std::size_t edge : path) {
            const std::size_t v = to(edge);
            if (!seen.insert(v).second) return false;
            if (in_tree(v)) {
                if (left_tree || parent_.at(v) != edge) return false;
            } else {
                left_tree = true;
            }
        }
        return true;
    }

    void commit(const std::vector<std::size_t>& path) {
        for (std::size_t edge : path)
            if (!in_tree(to(edge))) parent_.emplace(to(edge), edge);
    }

    std::size_t edge_cost(std::size_t edge) const {
        if (through_.empty()) return 1;
        std::string_view entity = graph_.edges[edge].entity;
        return std::find(through_.begin(), through_.end(), entity) != through_.end() ? 0 : 2;
    }

    // The cheapest route to `target` that leaves the routes taken so far once and serves
    // every user; ties go to the route found first.
    std::optional<std::vector<std::size_t>> search(std::size_t target, const std::vector<std::size_t>& users,
                                                   const std::vector<std::size_t>& rejected) const {
        struct State {
            std::size_t cost;
            std::size_t order;
            std::size_t start;
            std::vector<std::size_t> tail;
        };
        auto later = [](const State& a, const State& b) {
            return a.cost != b.cost ? a.cost > b.cost : a.order > b.order;
        };
        std::priority_queue<State, std::vector<State>, decltype(later)> frontier(later);
        std::size_t order = 0;
        std::vector<std::size_t> starts{base_};
        for (const auto& [n, edge] : parent_) starts.push_back(n);
        std::sort(starts.begin(), starts.end());
        for (std::size_t start : starts) {
            std::size_t cost = 0;
            for (std::size_t edge : route(start)) cost += edge_cost(edge);
            frontier.push({cost, order++, start, {}});
        }
        for (std::size_t popped = 0; !frontier.empty() && popped < kMaxRouteSearch; ++popped) {
            State state = frontier.top();
            frontier.pop();
            const std::size_t last = state.tail.empty() ? state.start : to(state.tail.back());
            if (last == target) {
                std::vector<std::size_t> candidate = route(state.start);
                candidate.insert(candidate.end(), state.tail.begin(), state.tail.end());
                if (candidate != rejected && serves(candidate, users)) return candidate;
                continue;
            }
            const auto out = graph_.outgoing(last);
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                const std::size_t next = to(*it);
                if (in_tree(next)) continue;
                bool revisits = false;
                for (std::size_t edge : state.tail) revisits = revisits || graph_.edges[edge].from == graph_.nodes[next];
                if (revisits) continue;
                std::vector<std::size_t> tail = state.tail;
                tail.push_back(*it);
                frontier.push({state.cost + edge_cost(*it), order++, state.start, std::move(tail)});
            }
        }
        return std::nullopt;
    }

    std::string route_text(const std::vector<std::size_t>& path, std::size_t start) const {
        std::string text(graph_.nodes[start]);
        for (std::size_t edge : path) {
            text += " -> ";
            text += graph_.nodes[to(edge)];
        }
        return text;
    }

    std::unexpected<EngineError> no_common_route(std::size_t target, const std::vector<std::size_t>& users) const {
        std::vector<std::string> names, routes;
        for (std::size_t f : users) {
            const FactReach& fact = reach_[f];
            names.push_back(fmt::format("'{}'", graph_.nodes[fact.node]));
            if (fact.all.distance[target] != kUnreached)
                routes.push_back(route_text(path_to(graph_, fact.all, fact.node, target), fact.node));
        }
        return join_error(fmt::format("The facts {} reach '{}' by different routes ({}), and no one route serves "
                                       "them all, so their numbers cannot stand side by side. Name the entities of "
                                       "the route you mean in `through` to choose between them, or ask for the facts "
                                       "in separate queries.",
                                       fmt::join(names, ", "), graph_.nodes[target], fmt::join(routes, "; ")));
    }

    Result<void> route_all(const std::vector<std::size_t>& facts) {
        // Facts first, then every other view by the length of its planned route and its name.
        std::vector<std::size_t> targets;
        std::set<std::size_t> listed{base_};
        for (std::size_t f : facts)
            if (listed.insert(f).second) targets.push_back(f);
        std::vector<std::pair<std::size_t, std::size_t>> others;  // (planned length, node)
        std::unordered_map<std::size_t, std::vector<std::size_t>> planned;
        for (const auto& needs : needs_) {
            for (std::size_t n : needs) {
                if (!listed.insert(n).second) continue;
                auto path = join_path(graph_, base_, n, through_);
                if (!path)
                    return join_error(
                        fmt::format("No join path found between '{}' and '{}'", graph_.nodes[base_], graph_.nodes[n]));
                others.emplace_back(path->size(), n);
                planned.emplace(n, std::move(*path));
            }
        }
        std::sort(others.begin(), others.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : graph_.nodes[a.second] < graph_.nodes[b.second];
        });
        for (const auto& [length, n] : others) targets.push_back(n);

        for (std::size_t target : targets) {
            const std::vector<std::size_t> users = users_of(target);
            if (in_tree(target)) {
                if (!serves(route(target), users)) return no_common_route(target, users);
                continue;
            }
            auto first = planned.find(target);
            std::vector<std::size_t> path;
            if (first != planned.end()) {
                path = first->second;
            } else {
                auto found = join_path(graph_, base_, target, through_);
                if (!found)
                    return join_error(fmt::format("No join path found between '{}' and '{}'", graph_.nodes[base_],
                                                  graph_.nodes[target]));
                path = std::move(*found);
            }
            if (!consistent(path) || !serves(path, users)) {
                auto alternative = search(target, users, path);
                if (!alternative) return no_common_route(target, users);
                path = std::move(*alternative);
            }
            commit(path);
        }
        return {};
    }

    Result<std::vector<JoinEdge>> fact_tree(std::size_t f) const {
        const FactReach& fact = reach_[f];
        std::vector<std::size_t> needs = needs_[f];
        std::sort(needs.begin(), needs.end(), [&](std::size_t a, std::size_t b) {
            const std::size_t la = route(a).size(), lb = route(b).size();
            return la != lb ? la < lb : graph_.nodes[a] < graph_.nodes[b];
        });
        std::vector<JoinEdge> edges;
        std::unordered_map<std::size_t, std::size_t> entered;
        for (std::size_t target : needs) {
            const std::vector<std::size_t> followed = route(target);
            auto attachment = attach(fact, route_nodes(followed));
            if (!attachment) return no_common_route(target, {f});
            std::vector<std::size_t> path = attachment->path;
            path.insert(path.end(), followed.begin() + static_cast<std::ptrdiff_t>(attachment->index), followed.end());
            for (std::size_t edge : path) {
                const std::size_t v = to(edge);
                auto seen = entered.find(v);
                if (seen != entered.end() && seen->second == edge) continue;
                if (v == fact.node || seen != entered.end()) return no_common_route(v, {f});
                entered.emplace(v, edge);
                edges.push_back(graph_.edges[edge]);
            }
        }
        return edges;
    }

    const JoinGraph& graph_;
    const std::vector<FactNeeds>& facts_;
    const std::vector<std::string>& through_;
    std::size_t base_ = 0;
    std::vector<FactReach> reach_;
    std::vector<std::vector<std::size_t>> needs_;
    std::unordered_map<std::size_t, std::size_t> parent_;  // view -> the edge its route enters it by
};

}  // namespace

Result<std::vector<std::vector<JoinEdge>>> fact_join_trees(const GeneratorContext& ctx, const std::string& base,
                                                           const std::vector<FactNeeds>& facts,
                                                           const std::vector<std::string>& through) {
    RoutePlanner planner(ctx, facts, through);
    return planner.plan(base);
}

}  // namespace tessera
