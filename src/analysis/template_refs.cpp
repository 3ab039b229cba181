/*
 * Scans expression templates with two patterns, one for qualified references and one for local
 * names, and checks what it finds against the layer where a member's existence or kind matters.
 * The qualified scan is the base: the measure filter and the full member list both build on it.
 */
#include "analysis/template_refs.h"

#include "base/regex.h"
#include "model/records/patterns.h"

namespace tessera {

std::vector<TemplateRef> qualified_refs(std::string_view expression) {
    std::vector<TemplateRef> refs;
    // Text without an opening "{{" skips the pattern search.
    if (expression.find("{{") == std::string_view::npos) return refs;
    for (const RegexMatch& m : qualified_member_pattern().find_all(expression))
        refs.push_back({std::string(m.group(expression, 1)), std::string(m.group(expression, 2))});
    return refs;
}

std::vector<TemplateRef> measure_refs(const SemanticLayer& layer, std::string_view expression) {
    std::vector<TemplateRef> refs;
    for (TemplateRef& ref : qualified_refs(expression)) {
        // This prefix is dropped before the lookup, so even a view called "variables" would give
        // no measures here.
        if (ref.view == "variables") continue;
        if (layer.member_kind(ref.view + "." + ref.member) == MemberKind::Measure) refs.push_back(std::move(ref));
    }
    return refs;
}

std::vector<TemplateRef> member_refs_in(const SemanticLayer& layer, std::string_view view,
                                        std::string_view expression) {
    std::vector<TemplateRef> refs;
    if (expression.find("{{") == std::string_view::npos) return refs;
    for (const RegexMatch& m : local_member_pattern().find_all(expression)) {
        std::string member(m.group(expression, 1));
        // A local name that is no member of the view is left out, while qualified references below
        // are added without any lookup.
        if (layer.member_kind(std::string(view) + "." + member)) refs.push_back({std::string(view), std::move(member)});
    }
    // Local references come first and qualified ones after them, so the result is not in text
    // order when an expression mixes both.
    for (TemplateRef& ref : qualified_refs(expression)) refs.push_back(std::move(ref));
    return refs;
}

// The returned texts are views into the layer's records and must not outlive it. The three lookups
// are independent, so a name shared by a dimension, a measure and a segment gives the texts of
// each.
std::vector<std::string_view> member_expressions(const SemanticLayer& layer, std::string_view view,
                                                 std::string_view member) {
    std::vector<std::string_view> expressions;
    const View* v = layer.find_view(view);
    if (v == nullptr) return expressions;
    if (const Dimension* d = v->find_dimension(member); d && !d->is_sub_query()) expressions.push_back(d->expr);
    if (const Measure* m = v->find_measure(member)) {
        if (m->expr) expressions.push_back(*m->expr);
        if (m->filters)
            for (const MeasureFilter& f : *m->filters) expressions.push_back(f.expr);
    }
    if (const Segment* s = v->find_segment(member)) expressions.push_back(s->expr);
    return expressions;
}

}  // namespace tessera
