// The twelve motifs built into the system, in catalog order.
#pragma once

#include <string_view>
#include <vector>

#include "model/records/motif.h"

namespace tessera {

// Records of kind builtin with their parameters; `outputs` is empty because a
// builtin's columns come from its stage definitions.
const std::vector<Motif>& builtin_motifs();

// The builtin record of that name, or null.
const Motif* find_builtin_motif(std::string_view name);

bool is_builtin_motif_name(std::string_view name);

}  // namespace tessera
