// The floor of a compile: libyaml's event loop over the same texts, building nothing.
#pragma once

#include <string>
#include <vector>

namespace tessera_bench {

// Parses every text to its stream end, freeing each event; returns the number of events
// (so that the loop cannot be optimised away) or -1 when a text does not parse.
long bare_parse(const std::vector<std::string>& texts);

}  // namespace tessera_bench
