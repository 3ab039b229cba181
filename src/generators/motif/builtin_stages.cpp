#include "generators/motif/builtin_stages.h"

#include <array>
#include <string>

#include "generators/motif/motif_bindings.h"

namespace tessera {

namespace {

// What stands inside OVER ( ) for one series: `ordered`, its rows in time order; `whole`, all
// its rows. Without other grouping columns the whole result is the one series.
struct SeriesWindows {
    std::string ordered;
    std::string whole;
};

SeriesWindows series_windows(bool partitioned) {
    if (!partitioned) return {"ORDER BY {{ time }}", ""};
    const std::string partition = "PARTITION BY {{ " + std::string(kSeriesBinding) + " }}";
    return {partition + " ORDER BY {{ time }}", partition};
}

MotifOutputColumn column(std::string_view name, std::string expr) { return {std::string(name), std::move(expr)}; }

MotifStages period_over_period(Dialect, const SeriesWindows& w) {
    const std::string lag = "LAG({{ measure }}, 1) OVER (" + w.ordered + ")";
    return {std::nullopt,
            {column("previous_value", lag),
             column("growth_rate", "CASE WHEN " + lag + " IS NOT NULL AND " + lag + " != 0 THEN ({{ measure }} - " +
                                       lag + ") * 1.0 / ABS(" + lag + ") ELSE NULL END")}};
}

MotifStages anomaly(Dialect dialect, const SeriesWindows& w) {
    return {std::vector{column("mean_value", "AVG({{ measure }}) OVER (" + w.whole + ")"),
                        column("stddev_value", stddev_over(dialect, "{{ measure }}", w.whole))},
            {column("mean_value", "s.mean_value"), column("stddev_value", "s.stddev_value"),
             column("z_score",
                    "CASE WHEN s.stddev_value > 0 THEN ({{ measure }} - s.mean_value) / s.stddev_value ELSE 0 END"),
             column("is_anomaly",
                    "CASE WHEN s.stddev_value > 0 AND ABS(({{ measure }} - s.mean_value) / s.stddev_value) > "
                    "{{ threshold }} THEN 1 ELSE 0 END")}};
}

// Shares and ranks compare each row with the whole result, whatever its grouping.
MotifStages contribution(Dialect, const SeriesWindows&) {
    return {std::nullopt,
            {column("total", "SUM({{ measure }}) OVER ()"),
             column("share", "{{ measure }} * 1.0 / NULLIF(SUM({{ measure }}) OVER (), 0)")}};
}

MotifStages trend(Dialect dialect, const SeriesWindows& w) {
    MotifOutputColumn row_number = column("row_n", "ROW_NUMBER() OVER (" + w.ordered + ")");
    if (!has_regression_functions(dialect)) return {std::nullopt, {row_number}};
    const std::string over = " OVER (" + w.whole + ")";
    const std::string slope = "REGR_SLOPE({{ measure }}, s.row_n)" + over;
    const std::string intercept = "REGR_INTERCEPT({{ measure }}, s.row_n)" + over;
    return {std::vector{row_number},
            {column("row_n", "s.row_n"), column("slope", slope), column("intercept", intercept),
             column("trend_value", intercept + " + " + slope + " * s.row_n")}};
}

MotifStages moving_average(Dialect, const SeriesWindows& w) {
    return {std::nullopt,
            {column("moving_avg", "AVG({{ measure }}) OVER (" + w.ordered +
                                      " ROWS BETWEEN {{ window }} PRECEDING AND CURRENT ROW)")}};
}

MotifStages rank(Dialect, const SeriesWindows&) {
    return {std::nullopt, {column("rank", "RANK() OVER (ORDER BY {{ measure }} DESC)")}};
}

MotifStages percent_of_total(Dialect, const SeriesWindows&) {
    return {std::nullopt,
            {column("percent_of_total", "100.0 * {{ measure }} / NULLIF(SUM({{ measure }}) OVER (), 0)")}};
}

MotifStages cumulative(Dialect, const SeriesWindows& w) {
    return {std::nullopt,
            {column("cumulative_value", "SUM({{ measure }}) OVER (" + w.ordered + " ROWS UNBOUNDED PRECEDING)")}};
}

struct StageRow {
    std::string_view name;
    MotifStages (*stages)(Dialect, const SeriesWindows&);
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

MotifStages builtin_stages(std::string_view name, Dialect dialect, bool partitioned) {
    const SeriesWindows windows = series_windows(partitioned);
    for (const StageRow& row : kStageRows)
        if (row.name == name) return row.stages(dialect, windows);
    return {};
}

}  // namespace tessera
