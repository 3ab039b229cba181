// Planning building blocks on the SQL side: view sources, join keys and clauses, the column an order term sorts by.
#pragma once

#include <functional>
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

// The QueryError "order field '{id}' is not projected by this query".
std::unexpected<EngineError> order_not_projected(const BoundOrder& order);

// The first of `items` whose column (`column_of(item)`) an order term sorts by. Null when there is
// none and a motif wraps the statement, whose wrapper may add that column; else the error above.
template <class Item, class ColumnOf = std::identity>
Result<const Item*> sorted_item(const std::vector<Item>& items, const BoundOrder& order, bool motif,
                                ColumnOf column_of = {}) {
    if (order.column)
        for (const Item& item : items)
            if (std::invoke(column_of, item).member == *order.column) return &item;
    if (motif) return static_cast<const Item*>(nullptr);
    return order_not_projected(order);
}

}  // namespace tessera
