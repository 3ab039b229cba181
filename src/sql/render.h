// Expanding expression templates against a table alias.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql/generator_context.h"

namespace tessera {

// Entity name -> alias of the view that declares it primary.
using EntityMap = std::unordered_map<std::string, std::string>;

// Never fails: what cannot be resolved stays in the text in normal form ("{{x.y}}").
std::string render_member_sql(const GeneratorContext& ctx, std::string_view alias, std::string_view expression,
                              const EntityMap& entities);

// As render_member_sql, wrapped in parentheses unless the expression is a plain column name.
std::string render_filter_sql(const GeneratorContext& ctx, std::string_view alias, std::string_view expression,
                              const EntityMap& entities);

// True for a non-empty text (after trimming) of letters, digits and underscores only.
bool is_plain_column_name(std::string_view expression);

// The base view's primary entities win over joined views; among joined views the first wins.
EntityMap build_entity_map(const GeneratorContext& ctx, std::string_view base_view,
                           const std::vector<std::string>& joined_views);

}  // namespace tessera
