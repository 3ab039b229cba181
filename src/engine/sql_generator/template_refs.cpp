#include "engine/sql_generator/template_refs.h"

#include "util/regex.h"

namespace tessera {

std::vector<TemplateRef> qualified_refs(std::string_view expression) {
    static const Regex qualified(R"(\{\{\s*(\w+)\.(\w+)\s*\}\})");
    std::vector<TemplateRef> refs;
    if (expression.find("{{") == std::string_view::npos) return refs;
    for (const RegexMatch& m : qualified.find_all(expression))
        refs.push_back({std::string(m.group(expression, 1)), std::string(m.group(expression, 2))});
    return refs;
}

std::vector<TemplateRef> measure_refs(const SemanticLayer& layer, std::string_view expression) {
    std::vector<TemplateRef> refs;
    for (TemplateRef& ref : qualified_refs(expression)) {
        if (ref.view == "variables") continue;
        if (layer.member_kind(ref.view + "." + ref.member) == MemberKind::Measure) refs.push_back(std::move(ref));
    }
    return refs;
}

}  // namespace tessera
