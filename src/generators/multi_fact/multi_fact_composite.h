// Distributing requested measures over fact views. A `number` or `custom` measure that
// combines named measures of several views is split: its component measures are computed
// in their own views' expressions and the measure itself is evaluated from those columns.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/bound_query.h"
#include "analysis/fan_out_measures.h"
#include "sql/generator_context.h"

namespace tessera {

struct CompositeSource {
    std::string_view expression;  // the measure's `expr`, which the layer keeps
    std::unordered_set<std::string> components;
};

struct FactDistribution {
    // Fact view -> the measures computed in its expression, without duplicates; ordered by
    // view name.
    std::map<std::string, std::vector<BoundMeasure>> fact_lists;
    // Requested composite measure -> the expression and the component measures it is
    // evaluated from.
    std::unordered_map<std::string, CompositeSource> composites;
};

Result<FactDistribution> distribute_measures(const GeneratorContext& ctx, const MeasureViewMap& measures);

// A composite's expression over the fact expressions' columns; `expression_of` names the
// expression that computes a component ("view.measure").
std::string composite_sql(const GeneratorContext& ctx, const CompositeSource& composite,
                          const std::function<std::string(const std::string&)>& expression_of);

}  // namespace tessera
