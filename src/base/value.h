// A JSON-like value: the result tree handed to the binding, and the generic
// values kept from input texts (motif parameters, topic filter values, defaults).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tessera {

struct Value;
using Array = std::vector<Value>;
// Objects are ordered by key (byte order), which fixes the key order seen by Python.
using Object = std::map<std::string, Value>;

struct Value {
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data(b) {}
    Value(std::int64_t i) : data(i) {}
    Value(std::uint64_t u) : data(u) {}
    Value(int i) : data(static_cast<std::int64_t>(i)) {}
    Value(double d) : data(d) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(data); }
    bool is_string() const { return std::holds_alternative<std::string>(data); }
    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const Array* as_array() const { return std::get_if<Array>(&data); }
    const Object* as_object() const { return std::get_if<Object>(&data); }

    bool operator==(const Value&) const = default;
};

}  // namespace tessera
