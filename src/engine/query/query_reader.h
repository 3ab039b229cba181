// Reading the query JSON into a QueryRequest, with serde-style messages.
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "engine/query/query_request.h"
#include "util/node.h"

namespace tessera {

// The detail message on failure (the pipeline prefixes "Invalid query JSON: ").
TextResult<QueryRequest> read_query_json(std::string_view text);

// Typed reading of an already parsed document (JSON or YAML); unknown keys are skipped,
// so a saved query's top-level mapping can be read as its inline query.
TextResult<QueryRequest> read_query_request(const Node& node);

}  // namespace tessera
