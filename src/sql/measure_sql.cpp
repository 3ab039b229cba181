/*
 * Turns a measure into SQL text by one of three routes: a rolling window aggregate, the bare value
 * of one row, or a plain group aggregate. The rolling test comes first, so a rolling measure is
 * windowed in both measure modes. Apart from `custom` and `number` measures, each route first
 * folds the measure's filters into the value and then wraps the result. The mode and the window
 * frame are read from the context, so a caller sets them there before asking for the SQL.
 */
#include "sql/measure_sql.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

#include "base/unicode.h"

namespace tessera {

namespace {

// The value a measure aggregates, narrowed by its filters.
struct MeasureValue {
    // The text `*` marks a measure without an expression; later steps compare against it, because
    // it is valid inside COUNT but not as a value.
    std::string value;
    // Set once a CASE wraps the value. Sums then need COALESCE, since a group in which no row
    // passes the filters would sum to NULL.
    bool filtered = false;
};

MeasureValue filtered_value(const GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                            const EntityMap& entities) {
    MeasureValue out{measure.expr ? render_member_sql(ctx, alias, *measure.expr, entities) : "*"};
    if (!measure.filters || measure.filters->empty()) return out;
    std::string condition;
    for (std::size_t i = 0; i < measure.filters->size(); ++i) {
        if (i > 0) condition += " AND ";
        condition += render_member_sql(ctx, alias, (*measure.filters)[i].expr, entities);
    }
    // A CASE without ELSE gives NULL for rows that fail, and aggregates skip NULL. `*` cannot
    // follow THEN, so 1 takes its place: a count filtered by x > 5 becomes COUNT(CASE WHEN x > 5
    // THEN 1 END).
    out.value = out.value == "*" ? fmt::format("CASE WHEN {} THEN 1 END", condition)
                                 : fmt::format("CASE WHEN {} THEN {} END", condition, out.value);
    out.filtered = true;
    return out;
}

// `custom` and `number` measures stand as their rendered expression, without filters.
Result<std::string> pass_through(const GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                                 const EntityMap& entities, std::string_view missing_expr_message) {
    if (!measure.expr) return sql_error(std::string(missing_expr_message));
    return render_member_sql(ctx, alias, *measure.expr, entities);
}

// The aggregate of a non-pass-through type over `w`; `sum` is never wrapped here.
Result<std::string> aggregate(Dialect dialect, std::string_view alias, const Measure& measure, const std::string& w) {
    switch (measure.type) {
        case MeasureType::Count: return fmt::format("COUNT({})", w);
        case MeasureType::Sum: return fmt::format("SUM({})", w);
        case MeasureType::Average: return fmt::format("AVG({})", w);
        case MeasureType::Min: return fmt::format("MIN({})", w);
        case MeasureType::Max: return fmt::format("MAX({})", w);
        case MeasureType::CountDistinct: return fmt::format("COUNT(DISTINCT {})", w);
        case MeasureType::CountDistinctApprox: return approx_count_distinct(dialect, w);
        case MeasureType::Median:
            // An empty result means the dialect has no exact median, which is reported to the user
            // rather than approximated.
            if (auto median = median_aggregate(dialect, w)) return std::move(*median);
            return query_error(fmt::format(
                "Measure '{}.{}' of type median is not supported on {}: it has no exact median aggregate. Use another "
                "measure type, or compile for a dialect that has one.",
                alias, measure.name, dialect_display_name(dialect)));
        case MeasureType::Custom:
        case MeasureType::Number: break;
    }
    // Callers must divert custom and number measures before this point; arriving here is a
    // programming error, hence an exception and not a Result.
    throw std::logic_error("pass-through measure types have no aggregate");
}

bool is_pass_through(MeasureType type) { return type == MeasureType::Custom || type == MeasureType::Number; }

// `absent` replaces a bound that is not given. For "7 days" and PRECEDING the result is "7
// PRECEDING": the unit is dropped, because the frame counts rows.
std::string window_bound(const std::optional<std::string>& text, std::string_view absent, std::string_view direction) {
    std::string_view t = text ? std::string_view(*text) : absent;
    if (t == "unbounded") return fmt::format("UNBOUNDED {}", direction);
    if (t == "current row") return "CURRENT ROW";
    return fmt::format("{} {}", window_count(t), direction);
}

// The frame is made of ROWS, so a period without a row in the result is not counted as a step.
// With no partition expressions, the clause starts directly at ORDER BY and the window runs over
// the whole result.
std::string window_clause(const WindowFrame& frame, const RollingWindow& window) {
    std::string clause;
    for (std::size_t i = 0; i < frame.partition_by.size(); ++i)
        clause += fmt::format("{}{}", i == 0 ? "PARTITION BY " : ", ", frame.partition_by[i]);
    if (!clause.empty()) clause += ' ';
    return clause + fmt::format("ORDER BY {} ROWS BETWEEN {} AND {}", frame.order_by,
                                window_bound(window.trailing, "unbounded", "PRECEDING"),
                                window_bound(window.leading, "current row", "FOLLOWING"));
}

// A rolling measure is the window aggregate of the measure over the query's time order. In a
// grouped query the window runs over the groups' aggregates, so only measures whose groups
// combine again (count, sum, min, max) roll there; ungrouped, it runs over the rows.
Result<std::string> rolling_window_sql(const GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                                       const EntityMap& entities, const RollingWindow& window) {
    if (is_pass_through(measure.type)) {
        // Rendered just for its error, so that a missing expr is reported ahead of the window and
        // type errors below. The text itself is dropped, since neither type can roll.
        TRY(std::string ignored, pass_through(ctx, alias, measure, entities, "Pass-through measure requires an expr"));
    }
    if (!ctx.measures_window())
        return query_error(fmt::format(
            "A rolling window needs a time dimension: measure '{}.{}' rolls over time periods, so the query must "
            "group by a time dimension with a granularity (or, with `ungrouped: true`, name a time dimension to "
            "order the rows by).",
            alias, measure.name));
    const bool rows = ctx.measures_mode() == MeasureMode::RowValue;
    // Three states: no value means the type cannot roll, an empty text means the aggregate is
    // windowed directly, and a name is the second aggregate that combines the groups' results.
    std::optional<std::string_view> outer;
    switch (measure.type) {
        // Counts of groups combine by adding: periods with counts 2 and 3 roll up to 5, whereas
        // COUNT over them would give 2, the number of periods.
        case MeasureType::Count: outer = rows ? "" : "SUM"; break;
        case MeasureType::Sum: outer = rows ? "" : "SUM"; break;
        case MeasureType::Min: outer = rows ? "" : "MIN"; break;
        case MeasureType::Max: outer = rows ? "" : "MAX"; break;
        // Averages of groups do not combine: one row averaging 10 and three rows averaging 20
        // would give 15 instead of 17.5. Over single rows there is no such loss.
        case MeasureType::Average:
            if (rows) outer = "";
            break;
        case MeasureType::CountDistinct:
        case MeasureType::CountDistinctApprox:
        case MeasureType::Median:
        case MeasureType::Custom:
        case MeasureType::Number: break;
    }
    if (!outer)
        return query_error(fmt::format(
            "Measure '{}.{}' has a rolling window over type {}, which cannot roll over {}: only {} roll. Drop the "
            "rolling window or use a measure of one of those types.",
            alias, measure.name, measure_type_name(measure.type), rows ? "rows" : "grouped periods",
            rows ? "count, sum, average, min and max" : "count, sum, min and max (and, with `ungrouped: true`, average)"));
    MeasureValue w = filtered_value(ctx, alias, measure, entities);
    TRY(std::string a, aggregate(ctx.dialect, alias, measure, w.value));
    // In a grouped query this nests, as in SUM(SUM(x)) OVER (...): the inner aggregate runs per
    // group, then the outer one runs across the groups in the frame.
    if (!outer->empty()) a = fmt::format("{}({})", *outer, a);
    std::string windowed = fmt::format("{} OVER ({})", a, window_clause(*ctx.measures_window(), window));
    // COALESCE has to enclose the whole window expression, because OVER must directly follow the
    // aggregate call. An unfiltered sum keeps its NULL.
    if (measure.type == MeasureType::Sum && w.filtered) return fmt::format("COALESCE({}, 0)", windowed);
    return windowed;
}

// The measure of one row, for a query that does not group: the value it would aggregate,
// narrowed by its filters; a count is 1 for a row it counts, else 0.
Result<std::string> row_value(const GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                              const EntityMap& entities) {
    if (is_pass_through(measure.type))
        return pass_through(ctx, alias, measure, entities,
                            measure.type == MeasureType::Custom ? "Custom measure requires an expr"
                                                                : "Number measure requires an expr");
    MeasureValue w = filtered_value(ctx, alias, measure, entities);
    switch (measure.type) {
        case MeasureType::Count:
        case MeasureType::CountDistinct:
        case MeasureType::CountDistinctApprox:
            // Without an expression or filters each row counts, and `*` could not be tested with
            // IS NULL.
            if (w.value == "*") return std::string("1");
            // NULL here means either that the filters rejected the row or that the expression
            // itself is NULL; COUNT skips both, so both give 0.
            return fmt::format("CASE WHEN {} IS NULL THEN 0 ELSE 1 END", w.value);
        case MeasureType::Sum:
            if (w.filtered) return fmt::format("COALESCE({}, 0)", w.value);
            return w.value;
        case MeasureType::Average:
        case MeasureType::Min:
        case MeasureType::Max:
        case MeasureType::Median:
        case MeasureType::Custom:
        case MeasureType::Number: break;
    }
    // A NULL is kept for these types, since a 0 would read as a real value.
    return w.value;
}

// A signed 64-bit decimal integer, as the standard integer reading accepts it (optional sign).
std::optional<std::int64_t> parse_int64(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    // Removes a single sign, so "+-5" fails the digit test below and a lone "-" ends up empty and
    // is rejected.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value fits.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > kMaxPositive) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // The negative range reaches one further than the positive: 9223372036854775808 fits just with
    // a minus sign. It is returned directly, because that magnitude has no positive signed
    // counterpart to negate.
    if (magnitude == kMaxPositive + 1) return INT64_MIN;
    return -static_cast<std::int64_t>(magnitude);
}

}  // namespace

Result<std::string> measure_sql(const GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                                const EntityMap& entities) {
    if (measure.rolling_window) return rolling_window_sql(ctx, alias, measure, entities, *measure.rolling_window);
    if (ctx.measures_mode() == MeasureMode::RowValue) return row_value(ctx, alias, measure, entities);
    switch (measure.type) {
        case MeasureType::Custom:
            return pass_through(ctx, alias, measure, entities, "Custom measure requires an expr");
        case MeasureType::Number:
            return pass_through(ctx, alias, measure, entities, "Number measure requires an expr");
        case MeasureType::Count:
        case MeasureType::Sum:
        case MeasureType::Average:
        case MeasureType::Min:
        case MeasureType::Max:
        case MeasureType::CountDistinct:
        case MeasureType::CountDistinctApprox:
        case MeasureType::Median: break;
    }
    MeasureValue w = filtered_value(ctx, alias, measure, entities);
    TRY(std::string a, aggregate(ctx.dialect, alias, measure, w.value));
    if (measure.type == MeasureType::Sum && w.filtered) return fmt::format("COALESCE({}, 0)", a);
    return a;
}

std::string window_count(std::string_view text) {
    std::string_view trimmed = trim(text);
    std::size_t space = trimmed.find(' ');
    // Exactly one inner space is required, so "7  days" with two spaces and plain "7" come back
    // untouched, as do "unbounded" and other single words.
    if (space == std::string_view::npos || trimmed.find(' ', space + 1) != std::string_view::npos)
        return std::string(text);
    // The number is printed anew from its parsed value, so "+07 days" gives "7". A count outside
    // the 64-bit range fails to parse and falls through to the original text.
    if (auto count = parse_int64(trimmed.substr(0, space))) return std::to_string(*count);
    return std::string(text);
}

}  // namespace tessera
