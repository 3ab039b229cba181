// Planning building blocks: the views a request touches, the base view, the joins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/query_plan.h"
#include "sql/render.h"

namespace tessera {

std::string view_source(Dialect dialect, const View& view);
std::string join_key_sql(const GeneratorContext& ctx, const View& view, std::string_view alias, std::string_view key);

// The errors of an edge that cannot be joined: a view that is not in the layer, or no keys.
Result<void> check_join_edge(const GeneratorContext& ctx, const JoinEdge& edge);

// The LEFT JOIN of one edge's to view, its from view standing under `from_alias`.
Result<JoinClause> join_clause(const GeneratorContext& ctx, const JoinEdge& edge, std::string_view from_alias);

// The join tree from the plan's base view to `other_views`, every edge checked; fills the
// plan's alias map and multiplied views.
Result<std::vector<JoinEdge>> plan_join_tree(const GeneratorContext& ctx, QueryPlan& plan,
                                             const std::vector<std::string>& other_views,
                                             const std::vector<std::string>& through);

// Writes the plan's joins along the tree's edges.
Result<void> add_join_clauses(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<JoinEdge>& tree);

// Both: the tree, then its joins.
Result<void> build_joins(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<std::string>& other_views,
                         const std::vector<std::string>& through);

// The column that an order term sorts by, or null when the columns hold none of it.
const ColumnInfo* order_column(const std::vector<ColumnInfo>& columns, const BoundOrder& order);

}  // namespace tessera
