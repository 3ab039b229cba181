// The one-route rule: within one query every view is reached through one route from the
// base view, and every fact view follows that route, so the numbers of different facts
// that stand in one row always mean the same dimension values.
#pragma once

#include <string>
#include <vector>

#include "engine/join_graph/join_graph.h"
#include "engine/member_sql/generator_context.h"

namespace tessera {

struct FactNeeds {
    std::string view;
    std::vector<std::string> needed;  // the other views its expression joins, sorted
};

// Per fact (in the order given), the edges it joins, each from view joined before its to
// view. A fact reaches a view's route at the route's view nearest to it, without
// multiplying its own rows when it can reach the view that way at all, and follows the
// route from there. Among the routes every fact can follow, the cheapest from the base
// view is taken (the one the join planner takes when it serves, `through` honoured);
// when none serves every fact, a JoinError names the facts, the view and their routes.
Result<std::vector<std::vector<JoinEdge>>> fact_join_trees(const GeneratorContext& ctx, const std::string& base,
                                                           const std::vector<FactNeeds>& facts,
                                                           const std::vector<std::string>& through);

}  // namespace tessera
