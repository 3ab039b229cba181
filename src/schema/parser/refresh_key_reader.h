// Reading a `refresh_key` value: null is absent, otherwise a mapping of texts with exactly
// one of the keys `sql` and `every`.
#pragma once

#include <optional>

#include "engine/engine_error.h"
#include "schema/models/view.h"
#include "schema/parser/record_reader.h"
#include "util/node.h"

namespace tessera {

TextResult<std::optional<RefreshKey>> read_refresh_key(RecordReader& reader, const Node& node);

}  // namespace tessera
