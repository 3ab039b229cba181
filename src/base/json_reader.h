// A strict JSON reader: one text into a Document with positions.
//
// Positions are 1-based lines and byte columns. Strings are String nodes in the
// double-quoted style; integers below zero are Int, integers from zero to
// 18446744073709551615 are UInt, every other number (fraction, exponent, a larger
// integer, or -0) is Float. Objects keep all their entries in order, repeated keys
// included.
//
// Failures are messages such as "expected `,` or `]` at line 1 column 7"; the column
// is that of the offending byte (at the end of input, that of the last byte).
#pragma once

#include <string_view>

#include "base/engine_error.h"
#include "base/node.h"

namespace tessera {

// Arrays and objects nest at most this many levels, the outermost included.
inline constexpr int kJsonMaxDepth = 127;

TextResult<Document> read_json(std::string_view text);

}  // namespace tessera
