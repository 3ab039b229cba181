// The one place that decides which generator writes a query.
#pragma once

#include <string>
#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/generator_context.h"
#include "sql/query_plan.h"

namespace tessera {

enum class Route {
    Plain,           // one SELECT over the base view's joins
    PreAggregation,  // the base view's additive measures re-aggregated over its join keys
    MultiFact,       // every fact view aggregated over its own joins, met on a spine
    Shift,           // period comparisons
};

struct RoutedQuery {
    Route route = Route::Plain;
    QueryPlan plan;                    // the base view and its joins; empty on the shift route
    std::vector<std::string> others;  // the other views the request needs, in discovery order
};

// Shift measures, direct or inside a composite, go to the shift path. Otherwise the joins
// are planned from the base view, and a query whose measures (or the views their
// expressions read) are repeated by those joins is aggregated fact by fact: pre-aggregated
// when its only fact is the base view with additive measures, else on the multi-fact path.
Result<RoutedQuery> route_query(const GeneratorContext& ctx, const BoundQuery& query);

}  // namespace tessera
