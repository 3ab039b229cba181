// The `window` motif parameter: a count of rows, written into
// `ROWS BETWEEN {{ window }} PRECEDING AND CURRENT ROW` by the builtins and by any motif file
// that uses it, so its value must be a plain unsigned number, whoever gives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace tessera {

inline constexpr std::string_view kWindowParam = "window";

// The text a window value is written as when it is a plain number of rows: digits, optionally
// a '.' and digits (`3`, `7`, `2.5`). A number is judged by the text it is written as (the
// JSON 2.5 is `2.5`); a sign, an exponent, an infinity, a name or a boolean gives nothing.
std::optional<std::string> row_count_literal(const Value& value);

// "must be a plain number of rows (...), got '<value>'", the reason shared by every message
// about a window value that is not plain; the value shown as given (a string) or as JSON.
std::string window_value_reason(const Value& value);

}  // namespace tessera
