// Time buckets and time zones of requested time dimensions.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/query_plan.h"
#include "sql/render.h"

namespace tessera {

// The dimension's expression in the requested time zone (only `datetime` dimensions convert).
std::string time_dimension_expr(const GeneratorContext& ctx, std::string_view alias, const Dimension& dimension,
                                const std::optional<std::string>& timezone, const EntityMap& entities);

// A time dimension needs a granularity or a date range.
Result<void> time_dimension_check(const GeneratorContext& ctx, const TimeDimensionQuery& td);

// Adds the bucket column of a time dimension with a granularity.
Result<void> time_dimension_column(const GeneratorContext& ctx, QueryPlan& plan, const BoundTimeDimension& bound,
                                   const EntityMap& entities, const std::optional<std::string>& timezone);

// The time-zone name and granularities are written into SQL as text, so only plain names pass;
// date ranges must be ranges (see check_date_range); where the dialect writes each bucket itself,
// the granularity must be one it has a bucket for.
Result<void> check_time_texts(const QueryRequest& request, Dialect dialect, std::chrono::year_month_day today);


// A time zone other than UTC needs a dialect that converts a datetime time dimension to it.
Result<void> check_time_zone_support(Dialect dialect, const BoundQuery& query);

}  // namespace tessera
