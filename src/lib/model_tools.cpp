/*
 * Answers two questions for the tools as value trees: which dialects exist, and what a saved query
 * consists of. Given texts, the saved query lookup first loads them into records, then runs the
 * same search as for records already read, so both callers get one result shape and one failure
 * message. Nothing is kept between calls.
 */
#include "lib/model_tools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "base/closest_name.h"
#include "model/query/query_value.h"
#include "model/readers/loader.h"
#include "sql/dialect.h"

namespace tessera {

Value dialect_list() {
    Array list;
    for (Dialect dialect : kAllDialects) {
        Array names;
        for (std::string_view name : dialect_names(dialect)) names.emplace_back(std::string(name));
        list.push_back(Object{{"warehouse", std::string(dialect_display_name(dialect))}, {"names", std::move(names)}});
    }
    return list;
}

TextResult<Value> saved_query_steps(const TextList& queries, std::string_view name) {
    TRY(std::vector<SavedQuery> saved, load_saved_queries(queries));
    return saved_query_steps(saved, name);
}

TextResult<Value> saved_query_steps(const std::vector<SavedQuery>& saved, std::string_view name) {
    for (const SavedQuery& query : saved) {
        if (query.name != name) continue;
        Array steps;
        for (const SavedQueryStep& step : query.effective_steps()) {
            Object entry{{"name", step.name}, {"query", query_request_value(step.query)}};
            // Optional descriptions become a key only when set, so readers must expect the key to
            // be missing.
            if (step.description) entry.emplace("description", *step.description);
            steps.push_back(std::move(entry));
        }
        TextResult<Value> found(std::in_place, Object{{"name", query.name}, {"steps", std::move(steps)}});
        if (query.description) std::get<Object>(found->data).emplace("description", *query.description);
        return found;
    }
    std::vector<std::string_view> names;
    for (const SavedQuery& query : saved) names.push_back(query.name);
    std::string message = fmt::format("Saved query '{}' not found", name);
    // With revenue and orders saved and revenue judged nearest, "revenu" gives: Saved query
    // 'revenu' not found; did you mean 'revenue'? Saved queries: revenue, orders
    if (auto near = closest_name(name, names)) message += fmt::format("; did you mean '{}'?", *near);
    else message += '.';
    message += names.empty() ? std::string(" There are no saved queries.")
                             : fmt::format(" Saved queries: {}", fmt::join(names, ", "));
    return text_error(std::move(message));
}

}  // namespace tessera
