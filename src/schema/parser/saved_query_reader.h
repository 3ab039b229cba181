// Reading one saved-query text into a SavedQuery, with its inline query.
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "schema/models/saved_query.h"

namespace tessera {

TextResult<SavedQuery> read_saved_query(std::string_view text);

}  // namespace tessera
