#include "engine/dialect/dialect.h"
namespace tessera {
std::optional<Dialect> dialect_from_name(std::string_view name) { if (name == "postgres") return Dialect::Postgres; return std::nullopt; }
std::string quote_identifier(Dialect, std::string_view name) { return "\"" + std::string(name) + "\""; }
std::string bind_param(Dialect, std::string value, std::vector<std::string>& params) { params.push_back(std::move(value)); return "$" + std::to_string(params.size()); }
std::string truncate_time(Dialect, std::string_view, std::string_view e) { return std::string(e); }
std::string convert_time_zone(Dialect, std::string_view e, std::string_view) { return std::string(e); }
std::string add_interval(Dialect, std::string_view e, std::int64_t, std::string_view) { return std::string(e); }
std::string cast_to_date(Dialect, std::string_view e) { return std::string(e); }
std::string date_literal(Dialect, std::string_view e) { return std::string(e); }
std::string approx_count_distinct(Dialect, std::string_view e) { return std::string(e); }
std::string null_safe_equals(Dialect, std::string_view a, std::string_view) { return std::string(a); }
std::string stddev_function(Dialect) { return ""; }
}
