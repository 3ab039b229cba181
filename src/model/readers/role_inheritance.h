// How a role view takes over its base view: the base's source, keys, members, segments and
// pre-aggregations, with the role's own entries winning by name and its own entities only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/records/view.h"

namespace tessera {

// Completes `role` from `base` (already complete itself). Inherited templates that name the base
// view, or one of its primary entities, are made to name the role instead, so that a role never
// silently reaches its base's table. Returns the messages of overrides that change a member's
// kind or a dimension's type, `label` naming the role's text; on any, `role` is left unchanged.
std::vector<std::string> inherit_from_base(View& role, const View& base, std::string_view label);

}  // namespace tessera
