// Reading one view text into a RawView (its entries still in inline or inherit form).
#pragma once

#include <string_view>
#include <vector>

#include "engine/engine_error.h"
#include "schema/models/view.h"
#include "schema/parser/record_reader.h"
#include "util/node.h"

namespace tessera {

// The YAML reader's message or a message of the view format, with its position.
// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<RawView> read_view(std::string_view text, Document& document);
// The same, and the keys it skipped replace the contents of `unknown_keys` when it succeeds.
TextResult<RawView> read_view_noting_unknown_keys(std::string_view text, Document& document,
                                                  std::vector<UnknownKey>* unknown_keys);

}  // namespace tessera
