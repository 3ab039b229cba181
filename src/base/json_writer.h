// Compact JSON text of values, as messages show them.
#pragma once

#include <string>
#include <string_view>

#include "base/value.h"

namespace tessera {

// The shortest text that reads back as the same finite number, always with a "." or an
// exponent ("10.0", "1e308").
std::string number_text(double d);

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string json_string(std::string_view text);

// Compact JSON text of a value (no spaces); non-finite numbers as null.
std::string json_text(const Value& value);

}  // namespace tessera
