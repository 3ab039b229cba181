#pragma once

#include <string>
#include <string_view>

#include "base/engine_error.h"

namespace tessera {

struct MemberPath {
    std::string view;
    std::string member;
};

// Exactly two "."-separated parts, either may be empty; otherwise the QueryError
// "Invalid member path: '{path}'. Expected format: 'view.member'".
Result<MemberPath> parse_member_path(std::string_view text);

// Text before the first "." (the whole text when there is none).
std::string_view view_part(std::string_view reference);

}  // namespace tessera
