// Rows of a fact whose primary key is NULL: no key tells them apart, so they are aggregated as
// the plain route has them, beside the deduplicated rows. A join on that key matches nothing
// for them, so the views it leads to are joined as sources of no rows, which engines skip.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "analysis/join_graph.h"

namespace tessera {

// The views that a row of `view` whose `key` is NULL cannot reach through `edges` (in join
// order): joined from `view` on that key, or beyond such a view.
std::set<std::string_view> unreachable_without_key(std::string_view view, std::string_view key,
                                                  std::span<const JoinEdge> edges);

// A join source that holds no rows.
std::string empty_source(std::string_view source);

}  // namespace tessera
