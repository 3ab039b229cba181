// Reading a `refresh_key` value: null is absent, otherwise a mapping of texts with exactly
// one of the keys `sql` and `every`.
#pragma once

#include <optional>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/readers/record_reader.h"
#include "model/records/view.h"

namespace tessera {

TextResult<std::optional<RefreshKey>> read_refresh_key(RecordReader& reader, const Node& node);

}  // namespace tessera
