// What every generator path reads during one compile call.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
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

// How a select list aggregates its measures.
enum class MeasureMode {
    Aggregate,  // one value per group
    RowValue,   // an ungrouped query: each row's own value
};

// What one compile call gathers while it writes, shared by every context of the call.
struct CallState {
    // Nesting depth of template expansion; always restored on exit.
    unsigned depth = 0;
    // Bytes of member SQL substituted for template references during this call; bounds
    // templates whose expansion the depth limit alone would let grow exponentially.
    std::size_t expanded_bytes = 0;
    // Warning lines of this call, each once, in the order they were first given; written to
    // standard error when the compile succeeds.
    std::vector<std::string> warnings;
};

class GeneratorContext {
public:
    GeneratorContext(const SemanticLayer& l, Dialect d, std::chrono::year_month_day local_today,
                     Explanation* noted = nullptr)
        : layer(l), dialect(d), today(local_today), explanation(noted), state_(std::make_shared<CallState>()) {}

    // The same call's context for writing one select list's measures: how they aggregate, and
    // the frame a rolling window orders by (none when the query has no time dimension to order
    // by). Everything written through it writes its measures so; the context it came from is
    // unchanged.
    GeneratorContext writing_measures(MeasureMode mode, std::optional<WindowFrame> frame) const {
        GeneratorContext out(*this);
        out.measure_mode = mode;
        out.window = std::move(frame);
        return out;
    }

    const SemanticLayer& layer;
    const Dialect dialect;
    // The local date that relative date ranges are resolved against, read once per call.
    const std::chrono::year_month_day today;
    // Where the route and each fact's joins are noted when the caller asks how the query is
    // answered; null otherwise. Noting never changes the SQL.
    Explanation* const explanation;

    MeasureMode measures_mode() const { return measure_mode; }
    const std::optional<WindowFrame>& measures_window() const { return window; }

    CallState& state() const { return *state_; }
    void warn(std::string line) const {
        std::vector<std::string>& warnings = state_->warnings;
        if (std::find(warnings.begin(), warnings.end(), line) == warnings.end()) warnings.push_back(std::move(line));
    }

private:
    MeasureMode measure_mode = MeasureMode::Aggregate;
    std::optional<WindowFrame> window;
    std::shared_ptr<CallState> state_;
};

}  // namespace tessera
