// Shared declarations that inherit-form entries of views refer to by the path
// globals.semantics.<entities|dimensions|measures>.<name>. No entry point of the module
// supplies them; a caller that does gets the resolution rules of inheritance.h.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessera {

struct GlobalEntity {
    std::string name;
    std::string type;  // "primary" or "foreign", checked when an entry resolves to it
    std::optional<std::string> key;
    std::optional<std::vector<std::string>> keys;
    std::optional<std::string> description;
};

struct GlobalDimension {
    std::string type;  // a dimension type, any case ("geo" is not accepted)
    std::string expr;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> samples;
    std::optional<std::vector<std::string>> synonyms;
};

struct GlobalMeasureFilter {
    std::string expr;
    std::optional<std::string> description;
};

struct GlobalMeasure {
    std::string type;  // a measure type or "avg", any case
    std::optional<std::string> expr;
    std::optional<std::string> description;
    std::optional<std::vector<GlobalMeasureFilter>> filters;
    std::optional<std::vector<std::string>> samples;
    std::optional<std::vector<std::string>> synonyms;
};

struct Globals {
    std::unordered_map<std::string, GlobalEntity> entities;
    std::unordered_map<std::string, GlobalDimension> dimensions;
    std::unordered_map<std::string, GlobalMeasure> measures;
};

}  // namespace tessera
