#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/records/builtin_motifs.h"

namespace tessera {
namespace {

struct ExpectedParam {
    std::string name;
    std::string description;
};

struct ExpectedMotif {
    std::string name;
    std::string description;
    std::vector<ExpectedParam> params;
};

const std::vector<ExpectedMotif>& expected_catalog() {
    static const std::vector<ExpectedParam> period = {{"measure", "Measure to compare"},
                                                      {"time", "Time dimension for ordering"}};
    static const std::vector<ExpectedMotif> catalog = {
        {"yoy", "Year-over-year comparison", period},
        {"qoq", "Quarter-over-quarter comparison", period},
        {"mom", "Month-over-month comparison", period},
        {"wow", "Week-over-week comparison", period},
        {"dod", "Day-over-day comparison", period},
        {"anomaly",
         "Anomaly detection using z-score",
         {{"measure", "Measure to detect anomalies on"}, {"threshold", "Z-score threshold for anomaly detection"}}},
        {"contribution",
         "Contribution analysis \u2014 share of each row's measure relative to total",
         {{"measure", "Measure to analyze contribution for"}}},
        {"trend",
         "Linear trend (regression slope + intercept)",
         {{"measure", "Measure to fit trend on"}, {"time", "Time dimension for ordering"}}},
        {"moving_average",
         "Moving average over a sliding window",
         {{"measure", "Measure to average"},
          {"time", "Time dimension for ordering"},
          {"window", "Window size (ROWS BETWEEN N PRECEDING AND CURRENT ROW)"}}},
        {"rank", "Rank rows by measure descending", {{"measure", "Measure to rank by"}}},
        {"percent_of_total",
         "Each row's measure as a percentage of the total",
         {{"measure", "Measure to compute percentage for"}}},
        {"cumulative", "Running cumulative sum", {{"measure", "Measure to accumulate"}, {"time", "Time dimension for ordering"}}},
    };
    return catalog;
}

TEST(BuiltinMotifsTest, CatalogOrderNamesDescriptionsAndParameters) {
    const std::vector<Motif>& motifs = builtin_motifs();
    const auto& expected = expected_catalog();
    ASSERT_EQ(motifs.size(), expected.size());
    for (std::size_t i = 0; i < motifs.size(); ++i) {
        const Motif& motif = motifs[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(motif.name, expected[i].name);
        EXPECT_EQ(motif.description, expected[i].description);
        EXPECT_EQ(motif.kind, MotifKind::Builtin);
        EXPECT_FALSE(motif.returns);
        EXPECT_TRUE(motif.outputs.empty());
        EXPECT_FALSE(motif.meta);
        ASSERT_EQ(motif.params.size(), expected[i].params.size());
        for (std::size_t p = 0; p < motif.params.size(); ++p) {
            EXPECT_EQ(motif.params[p].first, expected[i].params[p].name);
            EXPECT_EQ(motif.params[p].second.description, expected[i].params[p].description);
        }
    }
}

TEST(BuiltinMotifsTest, EachSharedParameterHasItsTypeConstraintAndDefault) {
    struct Case {
        const char* motif;
        const char* param;
        MotifParamType type;
        std::vector<MotifConstraint> constraints;
        std::optional<Value> default_value;
    };
    const Case cases[] = {
        {"yoy", "measure", MotifParamType::Measure, {MotifConstraint::Numeric}, std::nullopt},
        {"cumulative", "time", MotifParamType::Dimension, {MotifConstraint::Temporal}, std::nullopt},
        {"anomaly", "threshold", MotifParamType::Number, {}, Value(std::int64_t{2})},
        {"moving_average", "window", MotifParamType::Number, {}, Value(std::int64_t{6})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.motif) + "." + c.param);
        const Motif* motif = find_builtin_motif(c.motif);
        ASSERT_NE(motif, nullptr);
        const MotifParam* param = motif->find_param(c.param);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->type, c.type);
        EXPECT_EQ(param->constraints, c.constraints);
        EXPECT_EQ(param->default_value, c.default_value);
        EXPECT_FALSE(param->values);
    }
}

TEST(BuiltinMotifsTest, NamesAreMatchedExactly) {
    for (const ExpectedMotif& motif : expected_catalog()) EXPECT_TRUE(is_builtin_motif_name(motif.name)) << motif.name;
    for (const char* name : {"YOY", "rank ", "", "moving-average", "growth"}) {
        EXPECT_FALSE(is_builtin_motif_name(name)) << name;
        EXPECT_EQ(find_builtin_motif(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace tessera
