// Reading one saved-query text into a SavedQuery, with its inline query.
#pragma once

#include <string_view>
#include <vector>

#include "engine/engine_error.h"
#include "schema/parser/record_reader.h"
#include "util/node.h"
#include "schema/models/saved_query.h"

namespace tessera {

// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<SavedQuery> read_saved_query(std::string_view text, Document& document);
// The same, and the keys it skipped replace the contents of `unknown_keys` when it succeeds.
TextResult<SavedQuery> read_saved_query_noting_unknown_keys(std::string_view text, Document& document,
                                                            std::vector<UnknownKey>* unknown_keys);

}  // namespace tessera
