// The last step of template rendering: bare names and quoted identifiers bound to the alias.
#pragma once

#include <string>
#include <string_view>

#include "sql/generator_context.h"

namespace tessera {

// Copies `text`, qualifying with `alias` every dimension name of the view named like the alias
// (outside string literals, not after ".", not before "(") and every quoted identifier
// (re-quoted for the dialect; qualified only when no "." touches it).
std::string qualify_columns(const GeneratorContext& ctx, std::string_view alias, std::string_view text);

}  // namespace tessera
