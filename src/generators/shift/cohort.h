// Cohort shifts: a shift `comparable_by` an entity counts, in both periods, only the
// instances of that entity alive across the whole comparison (and, with a maturity, old
// enough). An instance's life comes from the `lifespan` of the entity.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "generators/shift/shift_measures.h"
#include "generators/shift/shift_window.h"
#include "sql/generator_context.h"
#include "sql/query_plan.h"

namespace tessera {

struct CohortSettings {
    std::string entity;
    std::optional<Interval> maturity;
};

// The lifespan aggregated per entity key from a `from` view, a common table expression.
struct LifespanExpression {
    std::string select;
    std::string join_on;  // fact view keys = lifespan keys
};

struct Cohort {
    std::string alias;  // of the lifespan view, or of the lifespan expression
    // Templates of the instance's start and end, rendered against `alias`.
    std::string start;
    std::optional<std::string> end;
    // The view that declares the lifespan, joined into the base query (without `from`).
    std::optional<std::string> lifespan_view;
    std::optional<LifespanExpression> expression;  // with `from`
    std::chrono::year_month_day first_date;
    std::chrono::year_month_day last_date;
};

// The cohort shifts must agree on the entity and the maturity; none without a cohort shift.
Result<std::optional<CohortSettings>> read_cohort_settings(const std::vector<ShiftRecord>& records);

// Finds the lifespan (the first view in view order that declares one for the entity) and
// computes the dates every instance must be alive between.
Result<Cohort> resolve_cohort(const GeneratorContext& ctx, const CohortSettings& settings, const std::string& fact_view,
                              const DateWindow& window, const Interval& shift, ShiftDirection direction);

// Joins the lifespan expression after the planned joins.
void add_lifespan_join(Dialect dialect, const Cohort& cohort, QueryPlan& plan);

// Alive from before the first date and until the last date.
Result<std::string> cohort_predicate(const GeneratorContext& ctx, const Cohort& cohort, const QueryPlan& plan);

}  // namespace tessera
