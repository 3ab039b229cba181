/*
 * Propagates a NULL key along the join edges, and writes a subquery that keeps a source's columns
 * but yields no rows.
 */
#include "sql/keyless_rows.h"

#include <fmt/format.h>

namespace tessera {

std::set<std::string_view> unreachable_without_key(std::string_view view, std::string_view key,
                                                  std::span<const JoinEdge> edges) {
    std::set<std::string_view> unreachable;
    for (const JoinEdge& edge : edges) {
        bool on_key = false;
        for (const auto& [from_key, to_key] : edge.keys) on_key = on_key || from_key == key;
        // One pass is enough because edges come in join order: b is marked before an edge from b
        // to c is tested.
        if (unreachable.count(edge.from) || (edge.from == view && on_key)) unreachable.insert(edge.to);
    }
    return unreachable;
}

std::string empty_source(std::string_view source) {
    return fmt::format("(SELECT * FROM {} AS __none WHERE 1 = 0)", source);
}

}  // namespace tessera
