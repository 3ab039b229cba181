// Reading one view text into a RawView (its entries still in inline or inherit form).
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "schema/models/view.h"

namespace tessera {

// The YAML reader's message or a message of the view format, with its position.
TextResult<RawView> read_view(std::string_view text);

}  // namespace tessera
