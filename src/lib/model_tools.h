// The module's functions beside the three of its first release: what tools built on it (the
// command line, the server) need so that they never read a model themselves.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "base/value.h"
#include "lib/catalog.h"
#include "model/records/saved_query.h"

namespace tessera {

// [{"warehouse": "PostgreSQL", "names": ["postgres", "postgresql", "pg"]}, ...] in table order.
Value dialect_list();

// The saved query of that name as {"name", "description"?, "steps": [{"name", "description"?,
// "query": <query request>}]}, its effective steps in order; the first of that name wins.
// An unknown name fails with "Saved query '{name}' not found", the nearest name and the names.
TextResult<Value> saved_query_steps(const TextList& queries, std::string_view name);
// The same from read records.
TextResult<Value> saved_query_steps(const std::vector<SavedQuery>& saved, std::string_view name);

}  // namespace tessera
