#include "engine/motifs/builtin_stages.h"

#include <array>
#include <string>

namespace tessera {

namespace {

constexpr std::string_view kLag = "LAG({{ measure }}, 1) OVER (ORDER BY {{ time }})";

MotifOutputColumn column(std::string_view name, std::string expr) { return {std::string(name), std::move(expr)}; }

MotifStages period_over_period(Dialect) {
    return {std::nullopt,
            {column("previous_value", std::string(kLag)),
             column("growth_rate", "CASE WHEN " + std::string(kLag) + " IS NOT NULL AND " + std::string(kLag) +
                                       " != 0 THEN ({{ measure }} - " + std::string(kLag) + ") * 1.0 / ABS(" +
                                       std::string(kLag) + ") ELSE NULL END")}};
}

MotifStages anomaly(Dialect dialect) {
    return {std::vector{column("mean_value", "AVG({{ measure }}) OVER ()"),
                        column("stddev_value", stddev_over_all(dialect, "{{ measure }}"))},
            {column("mean_value", "s.mean_value"), column("stddev_value", "s.stddev_value"),
             column("z_score",
                    "CASE WHEN s.stddev_value > 0 THEN ({{ measure }} - s.mean_value) / s.stddev_value ELSE 0 END"),
             column("is_anomaly",
                    "CASE WHEN s.stddev_value > 0 AND ABS(({{ measure }} - s.mean_value) / s.stddev_value) > "
                    "{{ threshold }} THEN 1 ELSE 0 END")}};
}

MotifStages contribution(Dialect) {
    return {std::nullopt,
            {column("total", "SUM({{ measure }}) OVER ()"),
             column("share", "{{ measure }} * 1.0 / NULLIF(SUM({{ measure }}) OVER (), 0)")}};
}

MotifStages trend(Dialect dialect) {
    MotifOutputColumn row_number = column("row_n", "ROW_NUMBER() OVER (ORDER BY {{ time }})");
    if (!has_regression_functions(dialect)) return {std::nullopt, {row_number}};
    return {std::vector{row_number},
            {column("row_n", "s.row_n"), column("slope", "REGR_SLOPE({{ measure }}, s.row_n) OVER ()"),
             column("intercept", "REGR_INTERCEPT({{ measure }}, s.row_n) OVER ()"),
             column("trend_value",
                    "REGR_INTERCEPT({{ measure }}, s.row_n) OVER () + REGR_SLOPE({{ measure }}, s.row_n) OVER () * "
                    "s.row_n")}};
}

MotifStages moving_average(Dialect) {
    return {std::nullopt,
            {column("moving_avg",
                    "AVG({{ measure }}) OVER (ORDER BY {{ time }} ROWS BETWEEN {{ window }} PRECEDING AND CURRENT "
                    "ROW)")}};
}

MotifStages rank(Dialect) { return {std::nullopt, {column("rank", "RANK() OVER (ORDER BY {{ measure }} DESC)")}}; }

MotifStages percent_of_total(Dialect) {
    return {std::nullopt,
            {column("percent_of_total", "100.0 * {{ measure }} / NULLIF(SUM({{ measure }}) OVER (), 0)")}};
}

MotifStages cumulative(Dialect) {
    return {std::nullopt,
            {column("cumulative_value", "SUM({{ measure }}) OVER (ORDER BY {{ time }} ROWS UNBOUNDED PRECEDING)")}};
}

struct StageRow {
    std::string_view name;
    MotifStages (*stages)(Dialect);
};

constexpr std::array<StageRow, 12> kStageRows = {{
    {"yoy", period_over_period},
    {"qoq", period_over_period},
    {"mom", period_over_period},
    {"wow", period_over_period},
    {"dod", period_over_period},
    {"anomaly", anomaly},
    {"contribution", contribution},
    {"trend", trend},
    {"moving_average", moving_average},
    {"rank", rank},
    {"percent_of_total", percent_of_total},
    {"cumulative", cumulative},
}};

}  // namespace

bool has_regression_functions(Dialect dialect) {
    switch (dialect) {
        case Dialect::Postgres:
        case Dialect::BigQuery:
        case Dialect::Snowflake:
        case Dialect::DuckDb:
        case Dialect::Databricks:
        case Dialect::Redshift:
        case Dialect::Presto: return true;
        case Dialect::MySql:
        case Dialect::ClickHouse:
        case Dialect::Sqlite:
        case Dialect::Domo: return false;
    }
    return false;
}

MotifStages builtin_stages(std::string_view name, Dialect dialect) {
    for (const StageRow& row : kStageRows)
        if (row.name == name) return row.stages(dialect);
    return {};
}

}  // namespace tessera
