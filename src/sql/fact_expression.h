// One fact view of a multi-fact request: its measures aggregated over its own joins,
// grouped by every grouping column of the request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/query_plan.h"
#include "sql/render.h"
#include "sql/statement.h"

namespace tessera {

struct GroupingItems {
    std::vector<std::string> items;  // "{expression} AS {quoted alias}"
    std::vector<std::string> expressions;
    std::vector<ColumnInfo> columns;
    std::string joins;  // the derived tables of subquery dimensions
};

// The requested dimensions, then the time dimensions that have a granularity, under the
// given aliases. `view` is the view they must be reachable from (named in the messages).
Result<GroupingItems> grouping_items(const GeneratorContext& ctx, const BoundQuery& query, const AliasMap& aliases,
                                     const EntityMap& entities, std::string_view view);

struct FactExpression {
    Cte cte;  // `__measures_{view}`
    std::vector<ColumnInfo> grouping_columns;
    bool joins = false;  // its rows are read through joins
};

// One fact view: its measures, the edges it joins (in join order), the views its measures
// read through those joins and the views its grouping columns and conditions read.
struct FactPlan {
    std::string view;
    std::string name;  // of its expression
    std::vector<BoundMeasure> measures;
    std::vector<JoinEdge> edges;
    std::vector<std::string> measure_views;
    std::vector<std::string> grouping_views;
};

// The edges that lead from the fact view to the given views, in tree order.
std::vector<JoinEdge> edges_to(const std::vector<JoinEdge>& edges, const std::vector<std::string>& views);

bool repeats_rows(const std::vector<JoinEdge>& edges);

Result<FactExpression> fact_expression(const GeneratorContext& ctx, const BoundQuery& query, const FactPlan& plan,
                                       std::vector<std::string>& params);

}  // namespace tessera
