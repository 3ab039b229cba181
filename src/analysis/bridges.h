// Bridges: a join path that goes down from a view into the rows that refer to it (one-to-many)
// and up again to another view they refer to (many-to-one) relates the two views through the
// rows in between. Which view bridges them changes what the answer means (customers related
// to dates through their store sales or through their web sales), so the choice is made by a
// fixed rule, never by the order of the files.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/join_graph.h"

namespace tessera {

struct Bridge {
    std::string_view start;   // the view the joins start from
    std::string_view bridge;  // the view in between
    std::string_view reached; // the view reached through it
};

// The path (edge indices from `base`) that the search took, unless it passes a bridge: then,
// among the cheapest paths (the search's costs), the one with the most edges of a `preferred`
// entity, then the fewest bridges, then the one whose views (and, between the same views,
// entities) come first in byte order from the base outwards.
std::vector<std::size_t> settle_bridges(const JoinGraph& graph, std::size_t base, std::size_t target,
                                        const std::vector<std::string>& preferred, std::vector<std::size_t> path);

// True when more than one cheapest path leads from `base` to `target`: a bridge on the path
// taken was chosen among others.
bool has_other_cheapest_path(const JoinGraph& graph, std::size_t base, std::size_t target,
                             const std::vector<std::string>& preferred);

// The bridges of a join tree that starts at `start`: a view entered by a one-to-many edge and
// left by a many-to-one edge, with the view that edge reaches.
std::vector<Bridge> tree_bridges(std::string_view start, std::span<const JoinEdge> tree);

}  // namespace tessera
