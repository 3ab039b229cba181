/*
 * Runs the schema checks in a fixed order over one shared error list and joins what they collect
 * into a single text, so one run can report several problems. Warnings go straight to the sink and
 * do not make validation fail. Measure promotion is computed here because its cycle error belongs
 * to the list, and the finished table is handed to the caller instead of being thrown away.
 */
#include "analysis/validator.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/promotion_table.h"
#include "model/checks/schema_checks.h"

namespace tessera {

namespace {

// "orders[customer→account], returns[customer]"
std::string describe_sources(const PromotionFinding& finding) {
    std::vector<std::string> parts;
    parts.reserve(finding.sources.size());
    for (const auto& [view, path] : finding.sources) parts.push_back(fmt::format("{}[{}]", view, fmt::join(path, "\u2192")));
    return fmt::format("{}", fmt::join(parts, ", "));
}

// A parent cycle adds one error and leaves `promotions` untouched, since there is no table to hand
// over.
void check_promotion(const std::vector<View>& views, Errors& errors, const WarningSink& warn,
                     PromotionTable* promotions) {
    auto table = promote_measures(views);
    if (!table) {
        errors.push_back(std::move(table).error());
        return;
    }
    // The suggested name uses the first source, so every shadowed finding must carry at least one.
    for (const PromotionFinding& finding : table->shadowed)
        warn(fmt::format("Warning: [{}] explicit measure '{}' shadows promoted measure(s) from {} \u2014 the induced "
                         "measure is not exposed. Ask for it on its own view ('{}.{}'); to silence this warning, give "
                         "the explicit measure another name.\n",
                         finding.target_view, finding.measure, describe_sources(finding), finding.sources.front().first,
                         finding.measure));
    for (const PromotionFinding& finding : table->ambiguous)
        warn(fmt::format("Warning: [{}] measure '{}' is induced from multiple source views ({}). Queries must use "
                         "`through` to disambiguate.\n",
                         finding.target_view, finding.measure, describe_sources(finding)));
    // The move comes last because both loops above read the table. The caller gets it even when
    // other checks have failed.
    if (promotions) *promotions = std::move(*table);
}

}  // namespace

std::expected<void, std::string> validate_schema(const SchemaInputs& inputs, const WarningSink& warn,
                                                 PromotionTable* promotions) {
    // Static, so that the reference below has an object to bind to for the whole call when no
    // views are given. The checks then run over an empty list.
    static const std::vector<View> no_views;
    const std::vector<View>& views = inputs.views != nullptr ? *inputs.views : no_views;
    // Built once from all views and shared by the checks that look up names across them.
    const SchemaNames names(views);
    Errors errors;

    check_view_names(views, errors);
    for (const View& view : views) check_view_members(view, errors);
    warn_unmatched_foreign_entities(views, names, warn);
    check_measure_references(views, names, errors);
    check_lifespan_sources(views, names, errors);
    check_shift_measures(views, names, errors);
    check_entity_parents(views, names, errors);
    check_promotion(views, errors, warn, promotions);
    check_drivers(views, errors);
    if (inputs.topics != nullptr) check_topics(*inputs.topics, names, errors);
    if (inputs.motifs != nullptr) check_motifs(*inputs.motifs, errors);
    if (inputs.saved_queries != nullptr) check_saved_queries(*inputs.saved_queries, errors);

    // Only here is the outcome decided: no earlier check stops the ones after it, and the errors
    // keep the order in which the checks ran.
    if (errors.empty()) return {};
    return std::unexpected(fmt::format("{}", fmt::join(errors, "\n")));
}

}  // namespace tessera
