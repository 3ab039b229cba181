// The warehouse dialects and every dialect-specific SQL fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

enum class Dialect { Postgres, MySql, BigQuery, Snowflake, DuckDb, ClickHouse, Databricks, Redshift, Sqlite, Domo, Presto };

inline constexpr Dialect kAllDialects[] = {Dialect::Postgres,   Dialect::MySql,    Dialect::BigQuery, Dialect::Snowflake,
                                           Dialect::DuckDb,     Dialect::ClickHouse, Dialect::Databricks,
                                           Dialect::Redshift,   Dialect::Sqlite,   Dialect::Domo,     Dialect::Presto};

// Lower-cases the name, then compares exactly; no trimming.
std::optional<Dialect> dialect_from_name(std::string_view name);
// Every name dialect_from_name accepts, each dialect's own name before its aliases.
std::vector<std::string_view> dialect_names();
// The names dialect_from_name accepts for one dialect, its own name first.
std::vector<std::string_view> dialect_names(Dialect dialect);

std::string quote_identifier(Dialect dialect, std::string_view name);
// Appends the value to `params` and returns the placeholder that refers to it.
std::string bind_param(Dialect dialect, std::string value, std::vector<std::string>& params);
std::string truncate_time(Dialect dialect, std::string_view granularity, std::string_view expr);
// The granularities a dialect writes its own bucket for (second ... year), or an empty list
// where the granularity text goes to the engine's truncation, which rejects a unit it does not know.
std::span<const std::string_view> own_truncation_units(Dialect dialect);
std::string convert_time_zone(Dialect dialect, std::string_view expr, std::string_view tz);
// False where the engine has no time zone conversion (convert_time_zone leaves the value in UTC).
bool converts_time_zones(Dialect dialect);
std::string add_interval(Dialect dialect, std::string_view expr, std::int64_t n, std::string_view unit);
std::string cast_to_date(Dialect dialect, std::string_view expr);
std::string date_literal(Dialect dialect, std::string_view text);
std::string approx_count_distinct(Dialect dialect, std::string_view expr);
std::string null_safe_equals(Dialect dialect, std::string_view a, std::string_view b);
std::string stddev_function(Dialect dialect);
// The population standard deviation of `expr` as a window function; `window` is what stands
// inside OVER ( ) (empty for all rows of the result).
std::string stddev_over(Dialect dialect, std::string_view expr, std::string_view window);
// One term of ORDER BY for a query's `order`: the result column (its quoted name) ascending or
// descending, NULLs last in either direction. `value` is the select expression of the column,
// written where the NULL test cannot rely on the name (a FROM column of the same name would
// answer for it); the name itself where no FROM column has it.
std::string order_term(Dialect dialect, std::string_view column, std::string_view value, bool desc);
// What a statement that joins must end with so that a LEFT JOIN leaves NULL where no row
// matches (ClickHouse otherwise fills such columns with their type's default); usually nothing.
std::string_view join_settings(Dialect dialect);
// False where a correlated subquery cannot be a grouping key: a subquery dimension is then a
// grouped derived table joined on its key.
bool groups_by_correlated_subqueries(Dialect dialect);
// The dialect's name as people write it ("PostgreSQL", "ClickHouse"), for messages.
std::string_view dialect_display_name(Dialect dialect);
// The exact median of a column (interpolated between the two middle values), or nothing
// where the engine has no such aggregate.
std::optional<std::string> median_aggregate(Dialect dialect, std::string_view expr);
// The set operator that keeps each distinct row once.
std::string_view union_distinct(Dialect dialect);
// A bound value compared with a number: a placeholder alone is a text where an expression
// has no column type to convert it to (SQLite compares any number as less than any text).
std::string numeric_operand(Dialect dialect, std::string_view placeholder);

}  // namespace tessera
