#pragma once

#include <string>
#include <string_view>

#include "engine/member_sql/generator_context.h"
#include "schema/models/view.h"

namespace tessera {

// A dimension computed per row from a measure of a directly joined view, as a
// correlated scalar subquery.
Result<std::string> subquery_dimension_sql(GeneratorContext& ctx, const Dimension& dimension,
                                           std::string_view dimension_alias);

}  // namespace tessera
