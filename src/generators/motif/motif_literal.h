// Motif parameter values written into SQL as literals.
#pragma once

#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "base/value.h"

namespace tessera {

// A request's value for a parameter: booleans as 1 or 0, numbers as JSON, and only
// strings that read as a number or an identifier, so no value can inject SQL. The `window`
// takes only a plain number of rows (motif_window.h).
TextResult<std::string> bind_literal(std::string_view param, const Value& value);

// A declared default: written as the motif's author gave it, without the safety check (a
// default `window` that is not plain is refused when the model is validated).
std::string default_literal(const Value& value);

}  // namespace tessera
