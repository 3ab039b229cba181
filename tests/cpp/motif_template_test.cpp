#include "generators/motif/motif_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessera {
namespace {

TEST(MotifTemplateTest, WindowsOrderedByATemporalParameterArePartitioned) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    const Case cases[] = {
        {"LAG({{ measure }}) OVER (ORDER BY {{ time }})", "LAG({{ measure }}) OVER (P ORDER BY {{ time }})"},
        {"SUM(x) over(  order\n  by {{time}} DESC ROWS 2 PRECEDING)",
         "SUM(x) over(  P order\n  by {{time}} DESC ROWS 2 PRECEDING)"},
        {"A() OVER (ORDER BY {{ time }}) - B() OVER (ORDER BY {{ day }})",
         "A() OVER (P ORDER BY {{ time }}) - B() OVER (P ORDER BY {{ day }})"},
        // Windows ordered by anything else, or already partitioned, stay as written.
        {"RANK() OVER (ORDER BY {{ measure }} DESC)", "RANK() OVER (ORDER BY {{ measure }} DESC)"},
        {"SUM(x) OVER (ORDER BY {{ measure }}, {{ time }})", "SUM(x) OVER (ORDER BY {{ measure }}, {{ time }})"},
        {"SUM(x) OVER (PARTITION BY {{ dimensions }} ORDER BY {{ time }})",
         "SUM(x) OVER (PARTITION BY {{ dimensions }} ORDER BY {{ time }})"},
        {"SUM(x) OVER ()", "SUM(x) OVER ()"},
        {"CASE WHEN {{ time }} IS NULL THEN 0 END", "CASE WHEN {{ time }} IS NULL THEN 0 END"},
        // Keywords are whole words.
        {"f(reorder BY {{ time }})", "f(reorder BY {{ time }})"},
        {"COVER (ORDER BY {{ time }})", "COVER (ORDER BY {{ time }})"},
        {"OVER (ORDERBY {{ time }})", "OVER (ORDERBY {{ time }})"},
        {"", ""},
    };
    const std::vector<std::string> temporal = {"time", "day"};
    for (const Case& c : cases) EXPECT_EQ(partition_ordered_windows(c.expr, temporal, "P"), c.expected) << c.expr;
}

}  // namespace
}  // namespace tessera
