// What every generator path reads during one compile call.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analysis/explanation.h"
#include "analysis/semantic_layer.h"
#include "sql/dialect.h"

namespace tessera {

// The order and partition of a rolling window: the query's time bucket (or, ungrouped, its
// time column) and its other grouping expressions.
struct WindowFrame {
    std::string order_by;
    std::vector<std::string> partition_by;
};

// How the select list being written aggregates its measures.
enum class MeasureMode {
    Aggregate,  // one value per group
    RowValue,   // an ungrouped query: each row's own value
};

struct GeneratorContext {
    const SemanticLayer& layer;
    Dialect dialect;
    // Nesting depth of template expansion; always restored on exit.
    unsigned depth = 0;
    // Bytes of member SQL substituted for template references during this call; bounds
    // templates whose expansion the depth limit alone would let grow exponentially.
    std::size_t expanded_bytes = 0;
    // The local date that relative date ranges are resolved against, read once per call.
    std::chrono::year_month_day today;
    // With a motif, an order term may name a column that only the motif adds: the inner
    // statement leaves such a term out instead of rejecting it.
    bool skip_unprojected_order = false;
    // Set while a select list's measures are written: how they aggregate, and the frame a
    // rolling window orders by (none when the query has no time dimension to order by).
    MeasureMode measure_mode = MeasureMode::Aggregate;
    std::optional<WindowFrame> window;
    // Warning lines of this call, each once, in the order they were first given; written to
    // standard error when the compile succeeds.
    std::vector<std::string> warnings;
    // Where the route and each fact's joins are noted when the caller asks how the query is
    // answered; null otherwise. Noting never changes the SQL.
    Explanation* explanation = nullptr;

    void warn(std::string line) {
        if (std::find(warnings.begin(), warnings.end(), line) == warnings.end()) warnings.push_back(std::move(line));
    }

    GeneratorContext(const SemanticLayer& l, Dialect d, std::chrono::year_month_day local_today)
        : layer(l), dialect(d), today(local_today) {}
};

// Sets how the measures of one select list are written, and restores the previous setting.
class MeasureScope {
public:
    MeasureScope(GeneratorContext& ctx, MeasureMode mode, std::optional<WindowFrame> window)
        : ctx_(ctx), mode_(ctx.measure_mode), window_(std::move(ctx.window)) {
        ctx.measure_mode = mode;
        ctx.window = std::move(window);
    }
    ~MeasureScope() {
        ctx_.measure_mode = mode_;
        ctx_.window = std::move(window_);
    }
    MeasureScope(const MeasureScope&) = delete;
    MeasureScope& operator=(const MeasureScope&) = delete;

private:
    GeneratorContext& ctx_;
    MeasureMode mode_;
    std::optional<WindowFrame> window_;
};

}  // namespace tessera
