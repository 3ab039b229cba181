// Reading one view text into a RawView (its entries still in inline or inherit form).
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "schema/models/view.h"
#include "util/node.h"

namespace tessera {

// The YAML reader's message or a message of the view format, with its position.
TextResult<RawView> read_view(std::string_view text);
// The same, reading into `document` (cleared first) so that a caller reading many texts
// reuses one document's memory.
TextResult<RawView> read_view_into(std::string_view text, Document& document);

}  // namespace tessera
