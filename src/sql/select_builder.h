// The building blocks of one grouped SELECT, shared by the plain and shift paths.
#pragma once

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/query_plan.h"
#include "sql/render.h"

namespace tessera {

// The alias under which a view stands in the plan.
Result<std::string> view_alias(const QueryPlan& plan, std::string_view view);

// Requested dimensions as grouped select items and Dimension columns.
Result<void> add_dimensions(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<BoundDimension>& dimensions,
                            const EntityMap& entities);

// Requested measures as aggregate select items and Measure columns.
Result<void> add_measures(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<BoundMeasure>& measures,
                          const EntityMap& entities);

// Filters into WHERE, except those entirely on measures of a grouped query.
Result<void> add_filters(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query,
                         const EntityMap& entities);

// Filters entirely on measures of a grouped query, into HAVING. Called after every WHERE
// condition is compiled, so that the values are bound in the order of the text.
Result<void> add_group_filters(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query,
                               const EntityMap& entities);

// Segments into WHERE, each in parentheses.
Result<void> add_segments(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<BoundSegment>& segments,
                          const EntityMap& entities);

// The date range of every time dimension that has one, into WHERE.
Result<void> add_date_ranges(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query,
                             const EntityMap& entities);

// Order terms; each must name a projected column. With a motif, a term may name a column that
// only the motif adds: the statement inside the motif (whose request keeps the motif) leaves
// such a term out.
Result<void> add_order(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query);

}  // namespace tessera
