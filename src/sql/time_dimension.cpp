/*
 * Checks the time-related texts of a request and renders its time dimensions into the query plan.
 * check_time_texts works on the raw request, while check_time_zone_support needs the bound query
 * because its answer depends on the type of each dimension. time_dimension_column passes the
 * granularity and zone on for SQL without checking their characters, so the text checks have to
 * come first.
 */
#include "sql/time_dimension.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/closest_name.h"
#include "base/unicode.h"
#include "model/query/date_range.h"

namespace tessera {

namespace {

// Spelled out as ASCII ranges because std::isalnum depends on the locale and is undefined for
// negative char values.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Empty text fails too, so a value that is set but empty is refused. With "/_+-:" as extra,
// "America/New_York" passes, while a quote or a space fails.
bool only_chars(std::string_view text, std::string_view extra) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

}  // namespace

// Returns the first problem found. The character checks cover the zone and every granularity
// before any unit is looked up.
Result<void> check_time_texts(const QueryRequest& request, Dialect dialect, std::chrono::year_month_day today) {
    if (request.timezone && !only_chars(*request.timezone, "/_+-:"))
        return query_error(fmt::format(
            "Invalid timezone '{}': expected an IANA time zone name such as 'America/New_York'", *request.timezone));
    for (const TimeDimensionQuery& td : request.time_dimensions)
        if (td.granularity && !only_chars(*td.granularity, "_"))
            return query_error(
                fmt::format("Invalid granularity '{}': expected a name such as 'day' or 'month'", *td.granularity));
    // Where the dialect writes each bucket itself, a unit it has no bucket for would otherwise
    // become a day (a plainly wrong answer without a word).
    const std::span<const std::string_view> units = own_truncation_units(dialect);
    // The lookup is exact and case-sensitive; lower-casing serves only the suggestion, so a
    // granularity in the wrong case is still an error. An empty unit list skips the lookup
    // altogether.
    for (const TimeDimensionQuery& td : request.time_dimensions) {
        if (!td.granularity || units.empty() || std::ranges::find(units, *td.granularity) != units.end()) continue;
        std::string message = fmt::format("Unknown granularity '{}' on time dimension '{}' for {}", *td.granularity,
                                          td.dimension, dialect_display_name(dialect));
        if (auto near = closest_name(to_lower(*td.granularity), units))
            message += fmt::format("; did you mean '{}'?", *near);
        else
            message += '.';
        return query_error(message + fmt::format(" Granularities: {}", fmt::join(units, ", ")));
    }
    for (const TimeDimensionQuery& td : request.time_dimensions)
        if (td.date_range) RETURN_IF_ERROR(check_date_range(*td.date_range, td.dimension, today));
    return {};
}

// Only datetime dimensions are converted, so a request whose time dimensions all have other types
// passes with any zone. The exemption is for the exact text "UTC".
Result<void> check_time_zone_support(Dialect dialect, const BoundQuery& query) {
    const std::optional<std::string>& tz = query.request->timezone;
    if (!tz || *tz == "UTC" || converts_time_zones(dialect)) return {};
    for (const BoundTimeDimension& td : query.time_dimensions)
        if (td.dimension->type == DimensionType::Datetime)
            return query_error(fmt::format(
                "Time zone '{}' is not supported on {}: it has no time zone conversion, so the datetime dimension "
                "'{}' would be bucketed and ranged in UTC. Drop `timezone` (or set it to UTC) for this dialect.",
                *tz, dialect_display_name(dialect), td.query->dimension));
    return {};
}

// The zone is applied under the same conditions that check_time_zone_support tests, so the two
// must change together.
std::string time_dimension_expr(const GeneratorContext& ctx, std::string_view alias, const Dimension& dimension,
                                const std::optional<std::string>& timezone, const EntityMap& entities) {
    std::string e = render_member_sql(ctx, alias, dimension.expr, entities);
    if (!timezone || dimension.type != DimensionType::Datetime || *timezone == "UTC") return e;
    return convert_time_zone(ctx.dialect, e, *timezone);
}

// The range counts only if it resolves: one that is present but yields nothing is treated as
// missing when there is no granularity.
Result<void> time_dimension_check(const GeneratorContext& ctx, const TimeDimensionQuery& td) {
    if (td.granularity) return {};
    if (resolve_date_range(td.date_range, ctx.today)) return {};
    return query_error(fmt::format(
        "Time dimension '{}' has neither a granularity nor a date_range, so it would not affect the query at all. "
        "Set a granularity to group by it, set a date_range to filter by it, or drop it -- otherwise the result is "
        "an unscoped aggregate that reads like a scoped one.",
        td.dimension));
}

// A dimension with only a date range is still checked, including that its view is in the query,
// but adds no column.
Result<void> time_dimension_column(const GeneratorContext& ctx, QueryPlan& plan, const BoundTimeDimension& bound,
                                   const EntityMap& entities, const std::optional<std::string>& timezone) {
    const TimeDimensionQuery& td = *bound.query;
    RETURN_IF_ERROR(time_dimension_check(ctx, td));
    auto alias = plan.alias_map.find(bound.view);
    if (alias == plan.alias_map.end()) return query_error(fmt::format("View '{}' not in query", bound.view));
    if (!td.granularity) return {};
    // The zone conversion happens inside the expression that is truncated below, so a day bucket
    // starts at midnight in the requested zone, not in UTC.
    std::string e = time_dimension_expr(ctx, alias->second, *bound.dimension, timezone, entities);

    std::string member = fmt::format("{}.{}", td.dimension, *td.granularity);
    std::string alias_text = column_alias(member);
    // Must come before the push to select_items: the current size is the zero-based index the new
    // item will get. With two items already there, 2 is recorded and the bucket becomes the third.
    plan.group_by.push_back(plan.select_items.size());
    plan.select_items.push_back({truncate_time(ctx.dialect, *td.granularity, e), alias_text, false});
    // The strings are moved only here, because alias_text is still copied into the select item
    // above.
    plan.columns.push_back({std::move(member), std::move(alias_text), ColumnKind::TimeDimension});
    return {};
}

}  // namespace tessera
