// Role views: a view with `extends` plays its base view's role under its own name and entities.
// Resolved once every view text is read, since a base may come later in the list.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "model/records/view.h"

namespace tessera {

// Completes every view with `extends` from its base, bases first, so that chains resolve
// (a extends b extends c). Fails with every problem found, one message a line, each naming the
// view and the label "<view_{i}>" of its text: an unknown base (with the closest view name when
// one is near), a view extending itself, a cycle, an override that changes a member's kind or a
// dimension's type; and, ending the pass, roles that together would copy more than a fixed
// budget of their bases' declarations. `extends` names the first view of that name. `texts` are
// the texts the views were read from, which measure what a role copies.
TextResult<void> resolve_role_views(std::vector<View>& views, std::span<const std::string> texts);

}  // namespace tessera
