// Reading one motif text into a Motif.
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "util/node.h"
#include "schema/models/motif.h"

namespace tessera {

// Reads into `document` (cleared first), which the caller may reuse for every text.
TextResult<Motif> read_motif(std::string_view text, Document& document);

}  // namespace tessera
