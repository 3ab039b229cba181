/*
 * Splits the requested measures among the fact views that aggregate them, and later writes the
 * combined ones over those results. distribute_measures leaves a measure in its own view unless
 * its components span several views; then it lists each component under the view that defines it
 * and keeps the expression as a composite. Once the fact expressions have names, composite_sql
 * rewrites the kept expression so that it reads the components' columns. Both walks identify a
 * measure by its "view.member" path, and the collector's stopping points must be the names the
 * rewriter looks up.
 */
#include "generators/multi_fact/multi_fact_composite.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "analysis/bound_query.h"
#include "analysis/template_refs.h"
#include "base/regex.h"
#include "model/records/patterns.h"
#include "sql/planner.h"

namespace tessera {

namespace {

// Chains of measures that name measures are followed this deep; a deeper one is taken
// as a component where the chain is cut.
constexpr std::size_t kMaxChain = 64;
// Measures reused by several terms are written out once per use; past this many bytes
// of written-out measures a reference stays as written (and the statement is rejected).
constexpr std::size_t kMaxRewrittenBytes = std::size_t{4} << 20;

// A true result also guarantees that `expr` is set, which callers rely on when they dereference
// it.
bool is_expression_measure(const Measure& measure) {
    return (measure.type == MeasureType::Number || measure.type == MeasureType::Custom) && measure.expr.has_value();
}

std::string path_of(std::string_view view, std::string_view member) {
    return fmt::format("{}.{}", view, member);
}

// A measure whose every two-part reference (at least one) names a measure stands for
// those measures and is expanded into them.
bool expands(const SemanticLayer& layer, const Measure& measure) {
    if (!is_expression_measure(measure)) return false;
    std::size_t named = 0;
    for (const TemplateRef& ref : qualified_refs(*measure.expr)) {
        // References to variables neither count nor disqualify. A measure times a variable has one
        // named reference and expands; an expression of variables alone has none and does not; one
        // reference to a dimension rules expansion out.
        if (ref.view == "variables") continue;
        if (layer.find_measure(ref.view, ref.member) == nullptr) return false;
        ++named;
    }
    return named > 0;
}

// Lists the measures at which expansion stops, once each and in the order first reached. Use a new
// object per measure: `collect` gives its list away and leaves the chain and the visited sets
// filled.
class ComponentCollector {
public:
    explicit ComponentCollector(const SemanticLayer& layer) : layer_(layer) {}

    std::vector<BoundMeasure> collect(std::string_view view, const Measure& measure) {
        // The starting measure goes on the chain first, so a reference that leads back to it is
        // recognised as a cycle.
        chain_.push_back(path_of(view, measure.name));
        walk(*measure.expr);
        return std::move(components_);
    }

private:
    void walk(std::string_view expression) {
        for (const TemplateRef& ref : qualified_refs(expression)) {
            if (ref.view == "variables") continue;
            const Measure* measure = layer_.find_measure(ref.view, ref.member);
            if (measure == nullptr) continue;
            std::string path = path_of(ref.view, ref.member);
            // A measure met again on its own chain is listed as a component instead of being
            // followed. If v.a names v.b and v.b names v.a, collecting v.a gives the single
            // component v.a and the walk ends.
            const bool on_chain = std::find(chain_.begin(), chain_.end(), path) != chain_.end();
            if (!on_chain && chain_.size() < kMaxChain && expands(layer_, *measure)) {
                // Expanded once: a second visit would list the same components again.
                if (!expanded_.insert(path).second) continue;
                chain_.push_back(std::move(path));
                walk(*measure->expr);
                // Keeps the chain equal to the path from the start to the current measure, so that
                // a measure used by two sibling terms is not mistaken for a cycle.
                chain_.pop_back();
                continue;
            }
            if (listed_.insert(path).second) components_.push_back({std::move(path), ref.view, measure});
        }
    }

    const SemanticLayer& layer_;
    std::vector<std::string> chain_;
    std::unordered_set<std::string> expanded_;
    std::unordered_set<std::string> listed_;
    std::vector<BoundMeasure> components_;
};

// Holds references to its constructor's arguments, so it must not outlive the call that supplies
// them. The stored texts and the byte count belong to one composite.
class CompositeRewriter {
public:
    CompositeRewriter(const GeneratorContext& ctx, const std::unordered_set<std::string>& components,
                      const std::function<std::string(const std::string&)>& expression_of)
        : ctx_(ctx), components_(components), expression_of_(expression_of) {}

    // Calls itself through `replacement` for nested measures, so the output and the copy position
    // are local. Text between references is kept as written.
    std::string rewrite(std::string_view expression) {
        std::string out;
        std::size_t copied = 0;
        for (const RegexMatch& m : qualified_member_pattern().find_all(expression)) {
            out.append(expression.substr(copied, m.start - copied));
            out += replacement(expression, m);
            copied = m.end;
        }
        out.append(expression.substr(copied));
        return out;
    }

private:
    std::string replacement(std::string_view expression, const RegexMatch& m) {
        const std::string_view as_written = expression.substr(m.start, m.end - m.start);
        const std::string_view view = m.group(expression, 1);
        const std::string_view member = m.group(expression, 2);
        if (view == "variables") return std::string(as_written);
        std::string path = path_of(view, member);
        // Tested before expansion, because a component's value is already computed by its fact;
        // expanding it would refer to columns that the outer select cannot read.
        if (components_.count(path))
            return fmt::format("({}.{})", expression_of_(path), quote_identifier(ctx_.dialect, column_alias(path)));
        const Measure* measure = ctx_.layer.find_measure(view, member);
        // These cases leave the reference as written. The in-progress test is what ends the
        // recursion when measures name each other.
        if (measure == nullptr || !is_expression_measure(*measure) || in_progress_.count(path) ||
            in_progress_.size() >= kMaxChain)
            return std::string(as_written);
        auto done = rewritten_.find(path);
        if (done == rewritten_.end()) {
            in_progress_.insert(path);
            std::string text = rewrite(*measure->expr);
            in_progress_.erase(path);
            // The nested rewrite may add entries and rehash the map, so the iterator is taken
            // afresh from the insertion.
            done = rewritten_.emplace(path, std::move(text)).first;
        }
        // Counts uses, nested ones included, not distinct texts. A 3 MiB text fits the first time;
        // a second use would make 6 MiB, above the 4 MiB bound, and stays as written. Without a
        // bound, a chain whose measures each name the previous one twice would double at every
        // step.
        if (written_bytes_ + done->second.size() > kMaxRewrittenBytes) return std::string(as_written);
        written_bytes_ += done->second.size();
        // The parentheses preserve precedence: a / b with b standing for c + d must become a / (c
        // + d).
        return fmt::format("({})", done->second);
    }

    const GeneratorContext& ctx_;
    const std::unordered_set<std::string>& components_;
    const std::function<std::string(const std::string&)>& expression_of_;
    std::unordered_set<std::string> in_progress_;
    std::unordered_map<std::string, std::string> rewritten_;
    std::size_t written_bytes_ = 0;
};

// Compares references alone, so a measure that is both requested directly and used by composites
// is computed once in its view.
void append_once(std::vector<BoundMeasure>& list, BoundMeasure measure) {
    auto same = [&](const BoundMeasure& listed) { return listed.reference == measure.reference; };
    if (std::none_of(list.begin(), list.end(), same)) list.push_back(std::move(measure));
}

}  // namespace

std::string composite_sql(const GeneratorContext& ctx, const CompositeSource& composite,
                          const std::function<std::string(const std::string&)>& expression_of) {
    // `expression_of` is called with component paths only, so it needs to know no others.
    return CompositeRewriter(ctx, composite.components, expression_of).rewrite(composite.expression);
}

Result<FactDistribution> distribute_measures(const GeneratorContext& ctx, const MeasureViewMap& measures) {
    std::vector<const ViewMeasures*> views;
    for (const ViewMeasures& entry : measures) views.push_back(&entry);
    // Visits views by name, so the order in which the request mentions them does not affect how
    // the lists are filled. Sorting pointers leaves the caller's map as it is.
    std::sort(views.begin(), views.end(),
              [](const ViewMeasures* a, const ViewMeasures* b) { return a->view < b->view; });

    FactDistribution out;
    for (const ViewMeasures* entry : views) {
        for (const std::string& reference : entry->references) {
            TRY(std::optional<BoundMeasure> bound, find_bound_measure(ctx.layer, reference));
            if (!bound) return query_error(fmt::format("Measure not found: {}", reference));
            const Measure* measure = bound->measure;
            if (!is_expression_measure(*measure)) {
                append_once(out.fact_lists[entry->view], std::move(*bound));
                continue;
            }
            std::vector<BoundMeasure> components = ComponentCollector(ctx.layer).collect(entry->view, *measure);
            std::vector<std::string> component_views;
            for (const BoundMeasure& component : components)
                if (std::find(component_views.begin(), component_views.end(), component.view) == component_views.end())
                    component_views.push_back(component.view);
            const bool own_view_listed =
                std::find(component_views.begin(), component_views.end(), entry->view) != component_views.end();
            // Counts the measure's own view even when no component lies in it. For a measure in a,
            // components in b alone give 1 + 1 and make a composite; components in a alone give 1
            // + 0, and no components give 0 + 1, so both stay whole in a.
            if (component_views.size() + (own_view_listed ? 0 : 1) < 2) {
                append_once(out.fact_lists[entry->view], std::move(*bound));
                continue;
            }
            // Checking the top expression is enough: a nested measure is expanded only if its
            // references name measures, and otherwise is a component itself, computed whole in its
            // own view.
            for (const TemplateRef& ref : qualified_refs(*measure->expr)) {
                if (ref.view == "variables" || ctx.layer.find_measure(ref.view, ref.member) != nullptr) continue;
                return query_error(fmt::format(
                    "Measure '{}' combines named measures from multiple views ({}) with additional cross-view "
                    "content in the same expression — this cannot be safely isolated per view (each term would "
                    "need its own join grain). Rewrite the expression so every cross-view reference is a plain "
                    "{{{{view.measure}}}} reference to an existing measure.",
                    reference, fmt::join(component_views, ", ")));
            }
            // Must be gathered before the loop below moves the components away.
            std::unordered_set<std::string> names;
            for (const BoundMeasure& component : components) names.insert(component.reference);
            out.composites[reference] = CompositeSource{*measure->expr, std::move(names)};
            for (BoundMeasure& component : components) {
                // Creates the list when needed, so a view that the request does not name directly
                // can still become a fact.
                std::vector<BoundMeasure>& list = out.fact_lists[component.view];
                append_once(list, std::move(component));
            }
        }
    }
    return out;
}

}  // namespace tessera
