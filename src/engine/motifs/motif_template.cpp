#include "engine/motifs/motif_template.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "util/name_placeholders.h"
#include "util/regex.h"

namespace tessera {

TextResult<std::string> render_motif_expr(std::string_view expr, const MotifBindings& bindings) {
    static const NamePlaceholders placeholder(NamePlaceholders::Form::Name);
    std::string out;
    std::vector<std::string_view> unresolved;
    std::size_t copied = 0;
    for (const RegexMatch& match : placeholder.find_all(expr)) {
        out.append(expr.substr(copied, match.start - copied));
        copied = match.end;
        std::string_view name = match.group(expr, 1);
        if (auto bound = bindings.find(std::string(name)); bound != bindings.end()) {
            out += bound->second;
        } else {
            unresolved.push_back(name);
        }
    }
    if (!unresolved.empty()) return text_error(fmt::format("unresolved param(s): {}", fmt::join(unresolved, ", ")));
    out.append(expr.substr(copied));
    return out;
}

}  // namespace tessera
