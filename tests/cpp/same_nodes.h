// Two documents hold the same nodes, marks aside: what the fast YAML reader must give wherever
// it reads a text (the C++ tests and the differential fuzz target use it).
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

#include "base/node.h"

namespace tessera {

// Empty when the nodes are the same; else where they first differ.
inline std::string node_difference(const Document& a, const Document& b) {
    const auto& x = a.nodes();
    const auto& y = b.nodes();
    if (x.size() != y.size()) return "node counts " + std::to_string(x.size()) + " and " + std::to_string(y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Node& p = x[i];
        const Node& q = y[i];
        bool same = p.kind == q.kind && p.style == q.style && p.subtree == q.subtree && p.children == q.children &&
                    p.text == q.text;
        if (same) {
            switch (p.kind) {
                case NodeKind::Bool: same = p.boolean == q.boolean; break;
                case NodeKind::Int: same = p.integer == q.integer; break;
                case NodeKind::UInt: same = p.unsigned_integer == q.unsigned_integer; break;
                case NodeKind::Float:
                    same = p.floating == q.floating || (std::isnan(p.floating) && std::isnan(q.floating));
                    break;
                case NodeKind::Null:
                case NodeKind::String:
                case NodeKind::Sequence:
                case NodeKind::Mapping: break;
            }
        }
        if (!same) return "node " + std::to_string(i) + " (\"" + std::string(p.text) + "\" and \"" + std::string(q.text) + "\")";
    }
    return {};
}

}  // namespace tessera
