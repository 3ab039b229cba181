// `__shift_base`: the grouped query over the fact view that every side of a shift reads,
// bucketed by the time dimension and covering the window widened by the shift.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/bound_query.h"
#include "generators/shift/cohort.h"
#include "generators/shift/shift_window.h"
#include "model/query/query_request.h"
#include "sql/generator_context.h"
#include "sql/query_plan.h"

namespace tessera {

struct ShiftBaseInputs {
    std::string fact_view;
    const BoundTimeDimension* time_dimension = nullptr;
    std::string granularity;  // of the bucket
    DateWindow widened;
    std::vector<std::string> base_measures;  // names of fact-view measures
    const Cohort* cohort = nullptr;
};

struct ShiftBase {
    std::string sql;
    QueryPlan plan;
    std::string bucket;  // unquoted alias of the bucket column
};

// Values its filters bind are appended to `params`, the statement's list so far, so that
// placeholders count on from the texts before it.
Result<ShiftBase> build_shift_base(const GeneratorContext& ctx, const BoundQuery& query, const ShiftBaseInputs& inputs,
                                   std::vector<std::string>& params);

}  // namespace tessera
