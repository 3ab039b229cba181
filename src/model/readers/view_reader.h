// Reading one view text into a RawView (its entries still in inline or inherit form).
#pragma once

#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/readers/record_reader.h"
#include "model/records/view.h"

namespace tessera {

// The YAML reader's message or a message of the view format, with its position.
// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<RawView> read_view(std::string_view text, Document& document);
// The same, and the keys it skipped replace the contents of `unknown_keys` when it succeeds.
TextResult<RawView> read_view_noting_unknown_keys(std::string_view text, Document& document,
                                                  std::vector<UnknownKey>* unknown_keys);

}  // namespace tessera
