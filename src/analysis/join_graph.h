// Views joined through entities: every foreign/primary pairing as two directed edges.
#pragma once

#include <string>
#include <string_view>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "model/records/view.h"

namespace tessera {

enum class Relationship { ManyToOne, OneToMany };

// An edge views the names and keys of the views it was built from, which the layer keeps.
struct JoinEdge {
    std::string_view from;
    std::string_view to;
    std::string_view entity;
    std::span<const std::pair<std::string_view, std::string_view>> keys;  // (from-side key, to-side key)
    Relationship relationship = Relationship::ManyToOne;
    std::size_t from_node = 0;  // node indices of `from` and `to`
    std::size_t to_node = 0;
};

struct JoinGraph {
    std::vector<std::string_view> nodes;                        // view names, in view order
    std::unordered_map<std::string_view, std::size_t> node_of;  // views `nodes`; a later view owns a repeated name
    std::vector<JoinEdge> edges;                                // every edge in creation order

    // A node's outgoing edge indices, in creation order.
    std::span<const std::size_t> outgoing(std::size_t node) const {
        return std::span(out_edges).subspan(out_start[node], out_start[node + 1] - out_start[node]);
    }

    // The edges' keys, and every node's outgoing edges one node after another (a node's run starts
    // at out_start[node]; out_start has a last entry, the total). Filled once, never grown: the
    // edges' key spans point into `key_pairs`.
    std::vector<std::pair<std::string_view, std::string_view>> key_pairs;
    std::vector<std::size_t> out_start;
    std::vector<std::size_t> out_edges;

    // The graph views the views' names and keys: it moves with them, never copies.
    JoinGraph() = default;
    JoinGraph(JoinGraph&&) = default;
    JoinGraph& operator=(JoinGraph&&) = default;
    JoinGraph(const JoinGraph&) = delete;
    JoinGraph& operator=(const JoinGraph&) = delete;
};

// The graph views `views`' names and keys: they must outlive it (and never a temporary).
JoinGraph build_join_graph(const std::vector<View>& views);
JoinGraph build_join_graph(std::vector<View>&&) = delete;

// True when `through` (the preferred list) names the edge's entity or the view it leads to.
bool is_preferred_edge(const std::vector<std::string>& preferred, const JoinEdge& edge);

// Outgoing edges of a view, newest first (empty for an unknown name).
std::vector<const JoinEdge*> edges_from(const JoinGraph& graph, std::string_view view);

// Edge indices of the path that find_join_tree takes from `base` to `target` (node indices).
std::optional<std::vector<std::size_t>> join_path(const JoinGraph& graph, std::size_t base, std::size_t target,
                                                  const std::vector<std::string>& preferred);

// The edges of every target's path from `base`, each (from, to) pair once, in path order.
Result<std::vector<JoinEdge>> find_join_tree(const JoinGraph& graph, std::string_view base,
                                             const std::vector<std::string>& targets,
                                             const std::vector<std::string>& preferred);
// The same tree as edge indices.
Result<std::vector<std::size_t>> find_join_tree_edges(const JoinGraph& graph, std::string_view base,
                                                      const std::vector<std::string>& targets,
                                                      const std::vector<std::string>& preferred);

}  // namespace tessera
