#pragma once

#include <string>

#include "analysis/semantic_layer.h"
#include "base/engine_error.h"
#include "model/query/query_request.h"
#include "sql/dialect.h"
#include "sql/query_plan.h"

namespace tessera {

// The plan as one SELECT statement, clause keywords on their own lines.
Result<std::string> assemble_select(const SemanticLayer& layer, Dialect dialect, const QueryPlan& plan,
                                    const QueryRequest& request);

}  // namespace tessera
