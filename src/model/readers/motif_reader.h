// Reading one motif text into a Motif.
#pragma once

#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/readers/record_reader.h"
#include "model/records/motif.h"

namespace tessera {

// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<Motif> read_motif(std::string_view text, Document& document);
// The same, and the keys it skipped replace the contents of `unknown_keys` when it succeeds.
TextResult<Motif> read_motif_noting_unknown_keys(std::string_view text, Document& document,
                                                 std::vector<UnknownKey>* unknown_keys);

}  // namespace tessera
