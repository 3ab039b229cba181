/*
 * Validates topics, motifs and saved queries, appending a message to the caller's Errors for each
 * problem found and carrying on afterwards, so one run can report many. Topics are compared with
 * the view names gathered in SchemaNames, while motifs and saved queries are judged on their own.
 * A motif passes through up to three stages in order: its name, the rules of its kind, then its
 * window default. The records themselves are left unchanged.
 */
#include <array>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "base/name_placeholders.h"
#include "base/regex.h"
#include "model/checks/schema_checks.h"
#include "model/records/builtin_motifs.h"
#include "model/records/motif_window.h"

namespace tessera {

namespace {

// Parameters every motif expression may use without declaring them.
bool is_implicit_motif_param(std::string_view name) {
    // The comparison is exact and case-sensitive, so `Measure` would still have to be declared.
    constexpr std::array<std::string_view, 5> implicit = {"measure", "time", "dimensions", "threshold", "window"};
    for (std::string_view candidate : implicit)
        if (candidate == name) return true;
    return false;
}

// Both checks run independently, so a motif without outputs yields the first message and skips the
// loop. A name used twice in one expr is reported twice, because matches are not deduplicated.
void check_custom_motif(const Motif& motif, Errors& errors) {
    static const NamePlaceholders placeholder(NamePlaceholders::Form::Name);
    if (motif.outputs.empty())
        errors.push_back(fmt::format("[motif:{}] Custom motif must have at least one 'outputs' entry", motif.name));
    for (const MotifOutputColumn& column : motif.outputs) {
        for (const RegexMatch& match : placeholder.find_all(column.expr)) {
            std::string name(match.group(column.expr, 1));
            if (motif.find_param(name) != nullptr || is_implicit_motif_param(name)) continue;
            // In a fmt string a doubled brace prints one brace, so five on each side leave two
            // around the argument: an undeclared `x` is shown as '{{x}}'.
            errors.push_back(fmt::format("[motif:{}] outputs column '{}' references undeclared param '{{{{{}}}}}' in expr",
                                         motif.name, column.name, name));
        }
    }
}

// A declared default of the window is written into `ROWS BETWEEN ... PRECEDING` as it stands.
void check_window_default(const Motif& motif, Errors& errors) {
    const MotifParam* window = motif.find_param(std::string(kWindowParam));
    // Nothing is judged when the window param is undeclared, has a member type or lacks a default.
    if (window == nullptr || is_member_param(window->type) || !window->default_value) return;
    if (row_count_literal(*window->default_value)) return;
    errors.push_back(fmt::format("[motif:{}] Param '{}' default {}", motif.name, kWindowParam,
                                 window_value_reason(*window->default_value)));
}

}  // namespace

void check_topics(const std::vector<Topic>& topics, const SchemaNames& names, Errors& errors) {
    for (const Topic& topic : topics) {
        for (const std::string& view : topic.views)
            if (!names.has_view(view))
                errors.push_back(fmt::format("[topic:{}] References unknown view: '{}'", topic.name, view));
        // Tested apart from `views`, so an unknown name used in both places gives two messages.
        if (topic.base_view && !names.has_view(*topic.base_view))
            errors.push_back(fmt::format("[topic:{}] base_view '{}' is not a known view", topic.name, *topic.base_view));
    }
}

void check_motifs(const std::vector<Motif>& motifs, Errors& errors) {
    std::unordered_set<std::string_view> seen;
    for (const Motif& motif : motifs) {
        // insert() reports false for a name already held, so the second and each later copy gets a
        // message, and its other checks still run.
        if (!seen.insert(motif.name).second) errors.push_back(fmt::format("[motif:{}] Duplicate motif name", motif.name));
        switch (motif.kind) {
            case MotifKind::Custom: check_custom_motif(motif, errors); break;
            case MotifKind::Builtin:
                if (!is_builtin_motif_name(motif.name))
                    errors.push_back(fmt::format("[motif:{}] Unknown builtin motif name", motif.name));
                break;
        }
        // Runs for both kinds, since it depends on the declared params and not on the kind.
        check_window_default(motif, errors);
    }
}

void check_saved_queries(const std::vector<SavedQuery>& queries, Errors& errors) {
    for (const SavedQuery& query : queries) {
        // The set below holds string views into the names of these steps, so this vector must stay
        // alive and unchanged while the set is used.
        std::vector<SavedQueryStep> steps = query.effective_steps();
        if (steps.empty())
            errors.push_back(fmt::format("[query:{}] Query must have at least one step or inline query fields", query.name));
        // Created anew for each query, so two queries may share a step name.
        std::unordered_set<std::string_view> seen;
        for (const SavedQueryStep& step : steps)
            if (!seen.insert(step.name).second)
                errors.push_back(fmt::format("[query:{}] Duplicate step name: '{}'", query.name, step.name));
    }
}

}  // namespace tessera
