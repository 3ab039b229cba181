// Names of the common table expressions that a statement builds from view names
// (`__measures_orders`). A view's name may hold any text, and two views may differ only in
// case, so the names are made safe and distinct within one statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sql/dialect.h"

namespace tessera {

class CteNames {
public:
    explicit CteNames(Dialect dialect) : dialect_(dialect) {}

    // `prefix` followed by the view's name, as it is when that is a plain lower-case identifier,
    // else quoted for the dialect. A name that equals an earlier one in any case (engines that
    // fold or ignore the case of names would take them for one) gets "_2", "_3", ... appended.
    std::string add(std::string_view prefix, std::string_view view);

private:
    Dialect dialect_;
    std::vector<std::string> folded_;  // the names given so far, in lower case
};

}  // namespace tessera
