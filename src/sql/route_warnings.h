// Warnings about the way a query's joins relate its views: a bridge it passes through, and
// facts that reach one dimension view in different roles.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/join_graph.h"
#include "sql/generator_context.h"

namespace tessera {

// Warns of every bridge of a join tree from `start` that was chosen among other routes as short
// (`through` costs as in the search) and whose view no member of the query names (`named_views`,
// sorted).
void warn_bridges(const GeneratorContext& ctx, const std::vector<std::string>& named_views, std::string_view start,
                  std::span<const JoinEdge> tree, const std::vector<std::string>& through);

struct FactTreeOf {
    std::string_view view;
    std::span<const JoinEdge> tree;
};

// Warns, once per dimension view, when the facts reach it through different views: each fact
// keeps its own route, and the user learns that the columns stand for different roles. Facts
// that reach the view through one view agree, as do facts that reach it from a fact's own key.
void warn_roles(const GeneratorContext& ctx, const std::vector<FactTreeOf>& facts,
                const std::vector<std::string>& dimension_views);

}  // namespace tessera
