// Reading one saved-query text into a SavedQuery, with its inline query.
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "util/node.h"
#include "schema/models/saved_query.h"

namespace tessera {

// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<SavedQuery> read_saved_query(std::string_view text, Document& document);

}  // namespace tessera
