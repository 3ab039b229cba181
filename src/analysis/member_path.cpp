/*
 * Splits dotted `view.member` references, strictly into both parts or leniently down to the view
 * alone.
 */
#include "analysis/member_path.h"

#include <fmt/format.h>

namespace tessera {

Result<MemberPath> parse_member_path(std::string_view text) {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos)
        return query_error(fmt::format("Invalid member path: '{}'. Expected format: 'view.member'", text));
    return MemberPath{std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

// Without a dot, `find` gives npos, which `substr` clamps to the whole text.
std::string_view view_part(std::string_view reference) { return reference.substr(0, reference.find('.')); }

}  // namespace tessera
