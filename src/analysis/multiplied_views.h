// The views whose rows a join tree repeats.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "analysis/join_graph.h"

namespace tessera {

// Every view on the "one" side of an edge sees its rows repeated once per matching row on the
// "many" side, so its measures would be inflated by the join: the views beyond the `to` side of a
// many-to-one edge, and every view but those beyond the `to` side of a one-to-many edge. "Beyond"
// is what the edges reach from a view, the view included; the views are `base` and every edge's
// ends. Linear in the size of a tree (each view the `to` of one edge at most, no cycle); other
// edge lists get the same answer at a quadratic cost.
std::set<std::string> multiplied_views(const std::string& base, const std::vector<JoinEdge>& tree);

}  // namespace tessera
