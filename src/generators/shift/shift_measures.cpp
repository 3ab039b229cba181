/*
 * Decides which measures a shift query has to compute and writes the requested ones over the
 * aligned columns. find_shift_measures runs first, and its records and fact view feed
 * collect_base_measures; both rest on walk_measures, which follows references between measures.
 * aligned_measure_sql comes last, once the aliases of the base columns and the suffix of each
 * shift measure are known. Collecting and writing sort measures into the same three cases (shift,
 * expression over measures, plain), so a change to one side needs the same change on the other.
 */
#include "generators/shift/shift_measures.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "analysis/template_refs.h"
#include "model/records/patterns.h"
#include "sql/filters.h"
#include "sql/query_plan.h"

namespace tessera {

namespace {

std::string member_text(std::string_view view, std::string_view name) {
    return fmt::format("{}.{}", view, name);
}

// Visits each requested measure and, depth first in expression order, the measures its
// expression references; each measure once. `visit` returns whether to descend into the
// measure's references. An explicit stack keeps long reference chains off the call stack.
template <class Visit>
Result<void> walk_measures(const GeneratorContext& ctx, const std::vector<BoundMeasure>& measures, Visit visit) {
    std::unordered_set<std::string> visited;
    for (const BoundMeasure& bound : measures) {
        std::vector<TemplateRef> pending{{bound.view, bound.measure->name}};
        while (!pending.empty()) {
            TemplateRef current = std::move(pending.back());
            pending.pop_back();
            // Marked when popped, so a measure may wait on the stack twice but is visited once.
            // This also ends the walk when expressions refer to each other in a circle.
            if (!visited.insert(member_text(current.view, current.member)).second) continue;
            const Measure* measure = ctx.layer.find_measure(current.view, current.member);
            // An unknown name is passed over here without an error; AlignedWriter::write reports
            // it if it is asked for that name.
            if (measure == nullptr) continue;
            TRY(bool descend, visit(current.view, *measure));
            if (!descend || !measure->expr) continue;
            std::vector<TemplateRef> refs = measure_refs(ctx.layer, *measure->expr);
            // Pushed in reverse so that the first reference is popped first: for references a, b
            // the stack receives b, then a, and everything below a is visited before b.
            std::move(refs.rbegin(), refs.rend(), std::back_inserter(pending));
        }
    }
    return {};
}

// A linear search over a vector keeps the order of first appearance, which a set would lose.
void add_once(std::vector<std::string>& names, const std::string& name) {
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

// Deeper than this, or past this many bytes of substituted SQL, a reference stays in normal
// form (the compile then reports it as unresolved) so that hostile expressions stay bounded.
constexpr std::size_t kMaxDepth = 63;
// 8 << 20 is 8,388,608 bytes. The total is checked before a substitution and raised after it, so
// the last one may carry it past the limit.
constexpr std::size_t kMaxSubstitutedBytes = std::size_t{8} << 20;

// Writes one measure by mutual recursion: write picks the form of a measure, and write_expression
// calls it back for each reference it expands. `open_` and `substituted_` are shared by all levels
// of that recursion. The constructor arguments are kept as references and must outlive the writer.
class AlignedWriter {
public:
    AlignedWriter(const GeneratorContext& ctx, const std::string& fact_view,
                  const std::unordered_set<std::string>& measure_columns,
                  const std::unordered_map<std::string, std::string>& suffixes)
        : ctx_(ctx), fact_view_(fact_view), measure_columns_(measure_columns), suffixes_(suffixes) {}

    Result<std::string> write(std::string_view view, std::string_view name) {
        const Measure* measure = ctx_.layer.find_measure(view, name);
        if (measure == nullptr) return query_error(fmt::format("measure '{}.{}' not found", view, name));
        // The column is named after the base measure in the fact view plus the suffix of the
        // comparison, not after the shift measure itself. `at` throws on a missing key, so
        // `suffixes` needs an entry for each shift measure that can be reached. Names without a
        // view suffice as keys because find_shift_measures admits a single view.
        if (measure->shift)
            return quote(column_alias(member_text(fact_view_, measure->shift->measure)) + suffixes_.at(measure->name));
        // A measure built from other measures has no column in the base query, so its expression
        // is written out instead.
        if (measure->expr && !measure_refs(ctx_.layer, *measure->expr).empty())
            return write_expression(member_text(view, name), *measure->expr);
        std::string alias = column_alias(member_text(view, name));
        // collect_base_measures leaves out plain measures of other views, so a request that
        // reaches one ends here with an error instead of SQL naming a column that does not exist.
        if (!measure_columns_.contains(alias))
            return query_error(
                fmt::format("measure '{}.{}' is not part of the shift query's fact view '{}' and cannot be aligned",
                            view, name, fact_view_));
        return quote(alias);
    }

private:
    std::string quote(std::string_view alias) const { return quote_identifier(ctx_.dialect, alias); }

    Result<std::string> write_expression(const std::string& self, std::string_view expr) {
        // While a measure is on this list, a reference back to it is not expanded, which stops
        // circular definitions. The error return and the normal one both pop it again.
        open_.push_back(self);
        std::string out;
        std::size_t copied = 0;
        // `copied` marks how much of the expression has been consumed; the text between references
        // goes out unchanged, and the rest follows after the loop.
        for (const RegexMatch& m : qualified_member_pattern().find_all(expr)) {
            out.append(expr.substr(copied, m.start - copied));
            copied = m.end;
            std::string_view first = m.group(expr, 1);
            std::string_view second = m.group(expr, 2);
            std::string reference = member_text(first, second);
            // `open_` already holds the current measure, so expansion goes on while at most 63 are
            // open and no more than 64 can ever be open at once. References to `variables` and to
            // members that are not measures also stay as they are.
            const bool expand = first != "variables" && ctx_.layer.member_kind(reference) == MemberKind::Measure &&
                                std::ranges::find(open_, reference) == open_.end() && open_.size() <= kMaxDepth &&
                                substituted_ < kMaxSubstitutedBytes;
            if (!expand) {
                // Doubled braces are fmt's escape for one brace, so `orders.amount` comes out as
                // {{orders.amount}}.
                out += fmt::format("{{{{{}}}}}", reference);
                continue;
            }
            auto sql = write(first, second);
            if (!sql) {
                open_.pop_back();
                return sql;
            }
            // Counted at each level, so text nested three deep adds to the total three times.
            substituted_ += sql->size();
            // The parentheses keep precedence: a / b with b defined as x + y becomes a / (x + y).
            out += fmt::format("({})", *sql);
        }
        out.append(expr.substr(copied));
        open_.pop_back();
        return out;
    }

    const GeneratorContext& ctx_;
    const std::string& fact_view_;
    const std::unordered_set<std::string>& measure_columns_;
    const std::unordered_map<std::string, std::string>& suffixes_;
    std::vector<std::string> open_;  // measures whose expressions are being written
    std::size_t substituted_ = 0;
};

}  // namespace

std::vector<std::string> filtered_measures(const BoundQuery& query) {
    std::vector<std::string> names;
    for (const BoundFilter& filter : query.filters) {
        if (!filter_is_on_measures(filter)) continue;
        // One filter can hold several conditions; flattening it gives the single ones, each of
        // which must name a member because it is dereferenced below.
        std::vector<const BoundFilter*> leaves;
        collect_measure_leaves(filter, leaves);
        for (const BoundFilter* leaf : leaves) add_once(names, *leaf->filter->member);
    }
    return names;
}

Result<ShiftMeasures> find_shift_measures(const GeneratorContext& ctx, const std::vector<BoundMeasure>& measures) {
    ShiftMeasures found;
    RETURN_IF_ERROR(walk_measures(ctx, measures, [&](const std::string& view, const Measure& measure) -> Result<bool> {
        // A measure without a shift is searched through its references. A shift measure ends its
        // branch, since its base is taken from the record by collect_base_measures.
        if (!measure.shift) return true;
        // Empty records mean that no shift measure has been met yet, so the first one sets the
        // view that later ones must match.
        if (found.records.empty()) {
            found.fact_view = view;
        } else if (view != found.fact_view) {
            return query_error(fmt::format(
                "a measure reaches shift measures of two views ('{}' and '{}'); each measure of a shift query is "
                "computed within one fact view",
                found.fact_view, view));
        }
        found.records.push_back({measure.name, *measure.shift});
        return false;
    }));
    return found;
}

Result<std::vector<std::string>> collect_base_measures(const GeneratorContext& ctx,
                                                       const std::vector<BoundMeasure>& measures,
                                                       const ShiftMeasures& shifts) {
    std::vector<std::string> names;
    // Bases are looked up in the fact view whatever the request names, and a missing or shifted
    // base fails before anything is walked.
    for (const ShiftRecord& record : shifts.records) {
        const std::string& base = record.shift.measure;
        const Measure* measure = ctx.layer.find_measure(shifts.fact_view, base);
        if (measure == nullptr)
            return query_error(fmt::format("shift base measure '{}.{}' not found", shifts.fact_view, base));
        if (measure->shift)
            return query_error(
                fmt::format("shift base '{}.{}' is itself a shift measure; the base must be a plain measure",
                            shifts.fact_view, base));
        add_once(names, base);
    }
    RETURN_IF_ERROR(walk_measures(ctx, measures, [&](const std::string& view, const Measure& measure) -> Result<bool> {
        if (measure.shift) return false;
        // A measure over other measures adds those it reaches, not itself, matching the case in
        // which AlignedWriter::write expands it.
        if (measure.expr && !measure_refs(ctx.layer, *measure.expr).empty()) return true;
        // A measure of another view is rejected when the final select aligns it.
        if (view == shifts.fact_view) add_once(names, measure.name);
        return false;
    }));
    return names;
}

Result<std::string> aligned_measure_sql(const GeneratorContext& ctx, std::string_view view, std::string_view name,
                                        const std::string& fact_view,
                                        const std::unordered_set<std::string>& measure_columns,
                                        const std::unordered_map<std::string, std::string>& suffixes) {
    // A new writer per call starts the depth and byte counts from zero for each requested measure.
    return AlignedWriter(ctx, fact_view, measure_columns, suffixes).write(view, name);
}

}  // namespace tessera
