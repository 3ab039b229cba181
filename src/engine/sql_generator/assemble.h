#pragma once

#include <string>

#include "engine/engine_error.h"
#include "engine/query/query_request.h"
#include "engine/semantic_layer.h"
#include "engine/sql_generator/query_plan.h"

namespace tessera {

// The plan as one SELECT statement, clause keywords on their own lines.
Result<std::string> assemble_select(const SemanticLayer& layer, Dialect dialect, const QueryPlan& plan,
                                    const QueryRequest& request);

}  // namespace tessera
