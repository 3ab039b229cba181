// Filling `{{ name }}` placeholders of motif expressions.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/engine_error.h"

namespace tessera {

// Parameter name -> the SQL text that replaces its placeholder.
using MotifBindings = std::map<std::string, std::string>;

// The expression with every bound placeholder replaced; when some are unbound, the
// message "unresolved param(s): ..." naming each unbound occurrence.
TextResult<std::string> render_motif_expr(std::string_view expr, const MotifBindings& bindings);

}  // namespace tessera
