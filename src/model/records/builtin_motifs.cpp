/*
 * Expands a fixed table into the catalog of builtin motif records and looks records up by name.
 * Each table row gives a motif's name, description and parameter list; the parameter's kind
 * supplies what is common to every motif that uses it, the row only the wording. The catalog is
 * built on first use and then shared, so callers hold references and pointers into one constant
 * vector.
 */
#include "model/records/builtin_motifs.h"

#include <array>
#include <cstdint>
#include <string>

namespace tessera {

namespace {

// The parameters the builtins share; each has one fixed type, constraint and default.
enum class BuiltinParam { Measure, Time, Threshold, Window };

// The view does not own its text, so a row may only point at text that outlives it, as the string
// literals here do.
struct ParamRow {
    BuiltinParam param;
    std::string_view description;
};

struct BuiltinRow {
    std::string_view name;
    std::string_view description;
    std::vector<ParamRow> params;
};

constexpr std::string_view kTimeForOrdering = "Time dimension for ordering";

// Gives the key under which the parameter is stored in `Motif::params`, and so the name that
// `find_param` matches.
std::string_view param_name(BuiltinParam param) {
    switch (param) {
        case BuiltinParam::Measure: return "measure";
        case BuiltinParam::Time: return "time";
        case BuiltinParam::Threshold: return "threshold";
        case BuiltinParam::Window: return "window";
    }
    return "";
}

// Only the description varies by motif. Fields a case leaves alone keep their empty state: measure
// and time have no default value, threshold and window no constraints, and `values` is unset for
// all four.
MotifParam make_param(const ParamRow& row) {
    MotifParam param;
    param.description = std::string(row.description);
    switch (row.param) {
        case BuiltinParam::Measure:
            param.type = MotifParamType::Measure;
            param.constraints = {MotifConstraint::Numeric};
            break;
        case BuiltinParam::Time:
            param.type = MotifParamType::Dimension;
            param.constraints = {MotifConstraint::Temporal};
            break;
        case BuiltinParam::Threshold:
            param.type = MotifParamType::Number;
            param.default_value = Value(std::int64_t{2});
            break;
        case BuiltinParam::Window:
            param.type = MotifParamType::Number;
            param.default_value = Value(std::int64_t{6});
            break;
    }
    return param;
}

std::vector<Motif> build_catalog() {
    const std::vector<ParamRow> period_params = {
        {BuiltinParam::Measure, "Measure to compare"},
        {BuiltinParam::Time, kTimeForOrdering},
    };
    // Row order becomes catalog order. The array size must follow the number of rows: an extra row
    // does not compile, while a missing one would leave an empty row that becomes a motif without
    // a name.
    const std::array<BuiltinRow, 12> rows = {{
        {"yoy", "Year-over-year comparison", period_params},
        {"qoq", "Quarter-over-quarter comparison", period_params},
        {"mom", "Month-over-month comparison", period_params},
        {"wow", "Week-over-week comparison", period_params},
        {"dod", "Day-over-day comparison", period_params},
        {"anomaly",
         "Anomaly detection using z-score",
         {{BuiltinParam::Measure, "Measure to detect anomalies on"},
          {BuiltinParam::Threshold, "Z-score threshold for anomaly detection"}}},
        {"contribution",
         "Contribution analysis \u2014 share of each row's measure relative to total",
         {{BuiltinParam::Measure, "Measure to analyze contribution for"}}},
        {"trend",
         "Linear trend (regression slope + intercept)",
         {{BuiltinParam::Measure, "Measure to fit trend on"}, {BuiltinParam::Time, kTimeForOrdering}}},
        {"moving_average",
         "Moving average over a sliding window",
         {{BuiltinParam::Measure, "Measure to average"},
          {BuiltinParam::Time, kTimeForOrdering},
          {BuiltinParam::Window, "Window size (ROWS BETWEEN N PRECEDING AND CURRENT ROW)"}}},
        {"rank", "Rank rows by measure descending", {{BuiltinParam::Measure, "Measure to rank by"}}},
        {"percent_of_total",
         "Each row's measure as a percentage of the total",
         {{BuiltinParam::Measure, "Measure to compute percentage for"}}},
        {"cumulative",
         "Running cumulative sum",
         {{BuiltinParam::Measure, "Measure to accumulate"}, {BuiltinParam::Time, kTimeForOrdering}}},
    }};

    std::vector<Motif> motifs;
    motifs.reserve(rows.size());
    for (const BuiltinRow& row : rows) {
        Motif motif;
        motif.name = std::string(row.name);
        motif.description = std::string(row.description);
        motif.kind = MotifKind::Builtin;
        for (const ParamRow& param : row.params)
            motif.params.emplace_back(std::string(param_name(param.param)), make_param(param));
        motifs.push_back(std::move(motif));
    }
    return motifs;
}

}  // namespace

// The local static is initialized once, even when several threads make the first call, and is
// never changed afterwards, so references and pointers to its records stay valid until static
// objects are destroyed at exit.
const std::vector<Motif>& builtin_motifs() {
    static const std::vector<Motif> catalog = build_catalog();
    return catalog;
}

// Compares names exactly, case included: "yoy" is found, "YoY" is not. The result points into the
// shared catalog, so the caller must not free it.
const Motif* find_builtin_motif(std::string_view name) {
    for (const Motif& motif : builtin_motifs())
        if (motif.name == name) return &motif;
    return nullptr;
}

bool is_builtin_motif_name(std::string_view name) { return find_builtin_motif(name) != nullptr; }

}  // namespace tessera
