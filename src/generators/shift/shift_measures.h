// The measures of a shift query: the shift measures a request reaches, the plain measures
// its base query computes, and each requested measure written over the aligned columns.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "model/records/view.h"
#include "sql/generator_context.h"

namespace tessera {

struct ShiftRecord {
    std::string name;  // without its view
    Shift shift;
};

struct ShiftMeasures {
    std::vector<ShiftRecord> records;  // in the order found
    std::string fact_view;             // the view of the first shift measure
};

// Walks the given measures and the measures their expressions reference. Every shift
// measure must belong to one view; none found leaves the records empty.
Result<ShiftMeasures> find_shift_measures(const GeneratorContext& ctx, const std::vector<BoundMeasure>& measures);

// The measures that the request's filters on measures name, in filter order, each once.
std::vector<std::string> filtered_measures(const BoundQuery& query);

// Names of fact-view measures the base query computes: the shift bases first, then the plain
// measures the request reaches, without duplicates.
Result<std::vector<std::string>> collect_base_measures(const GeneratorContext& ctx,
                                                       const std::vector<BoundMeasure>& measures,
                                                       const ShiftMeasures& shifts);

// The SQL of a requested measure over the columns of the aligned query: a shift measure is
// its base's column of its comparison, a plain measure its own column, and a measure whose expression
// references measures that expression with each reference replaced by the referenced one.
// `measure_columns` holds the aliases of the base query's measure columns.
// `suffixes` takes each shift measure's name to the suffix of its comparison's columns.
Result<std::string> aligned_measure_sql(const GeneratorContext& ctx, std::string_view view, std::string_view name,
                                        const std::string& fact_view,
                                        const std::unordered_set<std::string>& measure_columns,
                                        const std::unordered_map<std::string, std::string>& suffixes);

}  // namespace tessera
