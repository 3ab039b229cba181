// The "did you mean" suggestion of messages that name something unknown.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tessera {

// The candidate nearest to `name` by edit distance (an insertion, a deletion, a substitution or
// a swap of neighbours each count one), when it is within a third of the name's length (at least
// one edit); the first in candidate order wins a tie.
std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace tessera
