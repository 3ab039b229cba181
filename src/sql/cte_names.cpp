/*
 * Builds names for common table expressions that stay distinct within one CteNames object,
 * comparing them in lower case and quoting those that are not plain.
 */
#include "sql/cte_names.h"

#include <algorithm>

namespace tessera {

namespace {

bool is_plain_lower_identifier(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string CteNames::add(std::string_view prefix, std::string_view view) {
    const std::string base = std::string(prefix) + std::string(view);
    std::string name = base;
    // Suffixed names are tested as well, since a view may itself be called orders_2. After
    // __measures_orders, the view Orders gets __measures_Orders_2, quoted for its capital.
    for (int n = 2; std::find(folded_.begin(), folded_.end(), folded(name)) != folded_.end(); ++n)
        name = base + "_" + std::to_string(n);
    folded_.push_back(folded(name));
    return is_plain_lower_identifier(name) ? name : quote_identifier(dialect_, name);
}

}  // namespace tessera
