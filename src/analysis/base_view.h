// The view a query's FROM starts at: the one that joins all the others with the fewest edges.
#pragma once

#include <string>

#include "analysis/bound_query.h"
#include "analysis/semantic_layer.h"

namespace tessera {

// The view with the smallest join tree to all the query's views (ties: more measures, more
// members, then name); a QueryError that says what keeps them apart when no view joins them all.
Result<std::string> choose_base_view(const SemanticLayer& layer, const BoundQuery& query);

}  // namespace tessera
