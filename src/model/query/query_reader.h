// Reading the query JSON into a QueryRequest, with serde-style messages.
#pragma once

#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/query/query_request.h"
#include "model/readers/unknown_key.h"

namespace tessera {

// The detail message on failure (the pipeline prefixes "Invalid query JSON: "). Keys that no
// record knows are skipped, and noted into `unknown_keys` when it is given.
TextResult<QueryRequest> read_query_json(std::string_view text, std::vector<UnknownKey>* unknown_keys = nullptr);

// Typed reading of an already parsed document (JSON or YAML). A saved query's top-level mapping
// is read as its inline query: its own keys stand beside the query's, so unknown keys of the top
// level are noted only when `note_top_level`.
TextResult<QueryRequest> read_query_request(const Node& node, std::vector<UnknownKey>* unknown_keys = nullptr,
                                            bool note_top_level = true);

}  // namespace tessera
