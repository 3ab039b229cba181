// A measure as the aggregate expression that stands in a select list.
#pragma once

#include <string>
#include <string_view>

#include "model/records/view.h"
#include "sql/render.h"

namespace tessera {

Result<std::string> measure_sql(const GeneratorContext& ctx, std::string_view alias, const Measure& measure,
                                const EntityMap& entities);

// "7 days" -> "7"; anything that is not "<integer> <word>" is returned as given.
std::string window_count(std::string_view text);

}  // namespace tessera
