// Reading one view text into a RawView (its entries still in inline or inherit form).
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "schema/models/view.h"
#include "util/node.h"

namespace tessera {

// The YAML reader's message or a message of the view format, with its position.
// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<RawView> read_view(std::string_view text, Document& document);

}  // namespace tessera
