#include "engine/sql_generator/measure_sql.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

#include "util/unicode.h"

namespace tessera {

namespace {

// The value a measure aggregates, narrowed by its filters.
struct MeasureValue {
    std::string value;
    bool filtered = false;
};

MeasureValue filtered_value(GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                            const EntityMap& entities) {
    MeasureValue out{measure.expr ? render_member_sql(ctx, alias, *measure.expr, entities) : "*"};
    if (!measure.filters || measure.filters->empty()) return out;
    std::string condition;
    for (std::size_t i = 0; i < measure.filters->size(); ++i) {
        if (i > 0) condition += " AND ";
        condition += render_member_sql(ctx, alias, (*measure.filters)[i].expr, entities);
    }
    out.value = out.value == "*" ? fmt::format("CASE WHEN {} THEN 1 END", condition)
                                 : fmt::format("CASE WHEN {} THEN {} END", condition, out.value);
    out.filtered = true;
    return out;
}

// `custom` and `number` measures stand as their rendered expression, without filters.
Result<std::string> pass_through(GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                                 const EntityMap& entities, std::string_view missing_expr_message) {
    if (!measure.expr) return sql_error(std::string(missing_expr_message));
    return render_member_sql(ctx, alias, *measure.expr, entities);
}

// The aggregate of a non-pass-through type over `w`; `sum` is never wrapped here.
std::string aggregate(Dialect dialect, MeasureType type, const std::string& w) {
    switch (type) {
        case MeasureType::Count: return fmt::format("COUNT({})", w);
        case MeasureType::Sum: return fmt::format("SUM({})", w);
        case MeasureType::Average: return fmt::format("AVG({})", w);
        case MeasureType::Min: return fmt::format("MIN({})", w);
        case MeasureType::Max: return fmt::format("MAX({})", w);
        case MeasureType::CountDistinct: return fmt::format("COUNT(DISTINCT {})", w);
        case MeasureType::CountDistinctApprox: return approx_count_distinct(dialect, w);
        case MeasureType::Median: return fmt::format("PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY {})", w);
        case MeasureType::Custom:
        case MeasureType::Number: break;
    }
    throw std::logic_error("pass-through measure types have no aggregate");
}

bool is_pass_through(MeasureType type) { return type == MeasureType::Custom || type == MeasureType::Number; }

std::string window_bound(const std::optional<std::string>& text, std::string_view absent, std::string_view direction) {
    std::string_view t = text ? std::string_view(*text) : absent;
    if (t == "unbounded") return fmt::format("UNBOUNDED {}", direction);
    if (t == "current row") return "CURRENT ROW";
    return fmt::format("{} {}", window_count(t), direction);
}

Result<std::string> rolling_window_sql(GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                                       const EntityMap& entities, const RollingWindow& window) {
    std::string a;
    bool coalesce = false;
    if (is_pass_through(measure.type)) {
        TRY(a, pass_through(ctx, alias, measure, entities, "Pass-through measure requires an expr"));
    } else {
        MeasureValue w = filtered_value(ctx, alias, measure, entities);
        a = aggregate(ctx.dialect, measure.type, w.value);
        coalesce = measure.type == MeasureType::Sum && w.filtered;
    }
    std::string frame = fmt::format("ORDER BY 1 ROWS BETWEEN {} AND {}",
                                    window_bound(window.trailing, "unbounded", "PRECEDING"),
                                    window_bound(window.leading, "current row", "FOLLOWING"));
    if (coalesce) return fmt::format("COALESCE({} OVER ({}), 0)", a, frame);
    return fmt::format("{} OVER ({})", a, frame);
}

// A signed 64-bit decimal integer, as the standard integer reading accepts it (optional sign).
std::optional<std::int64_t> parse_int64(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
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
    if (magnitude == kMaxPositive + 1) return INT64_MIN;
    return -static_cast<std::int64_t>(magnitude);
}

}  // namespace

Result<std::string> measure_sql(GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                                const EntityMap& entities) {
    if (measure.rolling_window) return rolling_window_sql(ctx, alias, measure, entities, *measure.rolling_window);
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
    std::string a = aggregate(ctx.dialect, measure.type, w.value);
    if (measure.type == MeasureType::Sum && w.filtered) return fmt::format("COALESCE({}, 0)", a);
    return a;
}

std::string window_count(std::string_view text) {
    std::string_view trimmed = trim(text);
    std::size_t space = trimmed.find(' ');
    if (space == std::string_view::npos || trimmed.find(' ', space + 1) != std::string_view::npos)
        return std::string(text);
    if (auto count = parse_int64(trimmed.substr(0, space))) return std::to_string(*count);
    return std::string(text);
}

}  // namespace tessera
