// Distributing requested measures over fact views. A `number` or `custom` measure that
// combines named measures of several views is split: its component measures are computed
// in their own views' expressions and the measure itself is evaluated from those columns.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/member_sql/generator_context.h"
#include "engine/fan_out/fan_out_measures.h"

namespace tessera {

struct FactDistribution {
    // Fact view -> the measure references computed in its expression, without duplicates;
    // ordered by view name.
    std::map<std::string, std::vector<std::string>> fact_lists;
    // Requested composite measure -> its expression over the fact expressions' columns.
    std::unordered_map<std::string, std::string> composites;
};

Result<FactDistribution> distribute_measures(const GeneratorContext& ctx, const MeasureViewMap& measures);

// The common table expression that holds a fact view's measures: "__measures_" + view.
std::string fact_expression_name(std::string_view view);

}  // namespace tessera
