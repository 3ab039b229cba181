// Reading one motif text into a Motif.
#pragma once

#include <string_view>

#include "engine/engine_error.h"
#include "schema/models/motif.h"

namespace tessera {

TextResult<Motif> read_motif(std::string_view text);

}  // namespace tessera
