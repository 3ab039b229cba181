/*
 * Checks a model by compiling small queries against it and collecting the failures. check_model
 * builds the layer once, compiles the questions that member_questions makes for each view, and
 * then compiles the saved queries step by step. A failed compile does not stop the loops, so one
 * run reports the failures together; a layer that cannot be built ends the check early with its
 * own error.
 */
#include "compile/model_check.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <vector>

namespace tessera {

namespace {

// A member alone: a dimension by itself, a measure by itself, a segment with the view's first
// measure (or dimension) to scope.
std::vector<std::pair<std::string, QueryRequest>> member_questions(const View& view) {
    // Each entry pairs the words that name the member in a failure line with a query that refers
    // to it by its path, such as orders.revenue.
    std::vector<std::pair<std::string, QueryRequest>> questions;
    auto path = [&](const std::string& name) { return view.name + "." + name; };
    for (const Dimension& d : view.dimensions) {
        QueryRequest q;
        q.dimensions.push_back(path(d.name));
        questions.emplace_back(fmt::format("dimension '{}'", path(d.name)), std::move(q));
    }
    for (const Measure& m : view.measures) {
        QueryRequest q;
        q.measures.push_back(path(m.name));
        questions.emplace_back(fmt::format("measure '{}'", path(m.name)), std::move(q));
    }
    for (const Segment& s : view.segments) {
        QueryRequest q;
        if (!view.measures.empty())
            q.measures.push_back(path(view.measures.front().name));
        else if (!view.dimensions.empty())
            q.dimensions.push_back(path(view.dimensions.front().name));
        else
            continue;
        q.segments.push_back(path(s.name));
        questions.emplace_back(fmt::format("segment '{}'", path(s.name)), std::move(q));
    }
    return questions;
}

// The question again with a window on the view's first date dimension: what a measure that
// compares periods (a shift) needs; nullopt when the view has no date dimension.
std::optional<QueryRequest> with_window(const View& view, QueryRequest question) {
    for (const Dimension& d : view.dimensions) {
        if (d.type != DimensionType::Date && d.type != DimensionType::Datetime) continue;
        // For a view orders whose first date dimension is created, this asks for orders.created by
        // month over the year 2000. The query is only compiled, so the year need not hold data.
        question.time_dimensions.push_back(
            TimeDimensionQuery{view.name + "." + d.name, "month", std::vector<std::string>{"2000-01-01", "2000-12-31"}});
        return question;
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> check_model(const CompileInputs& inputs) {
    TRY(auto built, build_layer_for_compile(inputs));
    const SemanticLayer& layer = built.first;
    const Dialect dialect = built.second;
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < layer.views.size(); ++i) {
        const View& view = layer.views[i];
        for (auto& [what, question] : member_questions(view)) {
            auto compiled = compile_query(layer, dialect, question);
            if (compiled) continue;
            // with_window works on a copy, so the question itself stays unchanged. If the second
            // try fails too, the failure line gives the error of the first one, without the
            // window.
            if (auto windowed = with_window(view, question); windowed && compile_query(layer, dialect, std::move(*windowed)))
                continue;
            failures.push_back(fmt::format("[<view_{}>] {}: {}", i, what, compiled.error().display()));
        }
    }
    for (std::size_t i = 0; i < layer.saved_queries.size(); ++i) {
        const SavedQuery& saved = layer.saved_queries[i];
        for (const SavedQueryStep& step : saved.effective_steps()) {
            // A step is compiled just as it was saved, with no second try with a window.
            auto compiled = compile_query(layer, dialect, step.query);
            if (!compiled)
                failures.push_back(fmt::format("[<query_{}>] saved query '{}', step '{}': {}", i, saved.name,
                                               step.name, compiled.error().display()));
        }
    }
    if (!failures.empty()) return std::unexpected(fmt::format("{}", fmt::join(failures, "\n")));
    return {};
}

}  // namespace tessera
