// Filling `{{ name }}` placeholders of motif expressions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"

namespace tessera {

// Parameter name -> the SQL text that replaces its placeholder.
using MotifBindings = std::map<std::string, std::string>;

// The expression with every bound placeholder replaced; when some are unbound, the
// message "unresolved param(s): ..." naming each unbound occurrence.
TextResult<std::string> render_motif_expr(std::string_view expr, const MotifBindings& bindings);

// The expression with `partition` ("PARTITION BY ...") written into every window that is ordered
// first by the placeholder of one of `names`: "OVER (ORDER BY {{ time }}" becomes
// "OVER ({partition} ORDER BY {{ time }}". Keywords match in any letter case and spacing.
std::string partition_ordered_windows(std::string_view expr, const std::vector<std::string>& names,
                                      std::string_view partition);

}  // namespace tessera
