// The placeholder patterns of expression templates, compiled once per process.
#pragma once

#include "base/name_placeholders.h"
#include "base/regex.h"

namespace tessera {

// {{ TABLE }}: the alias of the template's own view.
const Regex& table_placeholder_pattern();
// {{ name }}: a member of the template's own view; group 1 is the name.
const NamePlaceholders& local_member_pattern();
// {{ x.y }}: a member of a named view, a column of an entity's view, or a variable.
const NamePlaceholders& qualified_member_pattern();
// {{ variables.X }}: left in the output for the caller to fill.
const Regex& variable_pattern();

}  // namespace tessera
