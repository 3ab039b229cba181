// Role views: what a view with `extends` takes from its base, how inherited templates are
// re-aimed at the role, and the messages of bases that cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/readers/loader.h"

namespace tessera {
namespace {

const std::string kDateDim = R"yaml(name: date_dim
description: Calendar days.
label: Date
table: dw.date_dim
meta: {owner: [bi]}
entities:
  - {name: date, type: primary, key: d_date_sk}
dimensions:
  - {name: d_date_sk, type: number, expr: d_date_sk}
  - {name: d_year, type: number, expr: d_year}
  - {name: d_moy, type: number, expr: d_moy}
  - {name: d_label, type: string, expr: "CAST({{ date_dim.d_year }} AS TEXT)"}
measures:
  - {name: days, type: count}
  - name: late_days
    type: count
    expr: "{{ date.d_date_sk }}"
    filters: [{expr: "{{ date.d_moy }} >= 7"}]
segments:
  - {name: recent, expr: "{{ date_dim.d_year }} >= 2020"}
pre_aggregations:
  - {name: by_year, dimensions: [date_dim.d_year], measures: [date_dim.days, other.days], time_dimension: date_dim.d_date}
)yaml";

std::vector<View> load_ok(const std::vector<std::string>& texts) {
    auto views = load_views(texts);
    EXPECT_TRUE(views) << views.error();
    return views ? std::move(*views) : std::vector<View>{};
}

std::string load_error(const std::vector<std::string>& texts) {
    auto views = load_views(texts);
    return views ? std::string("<no error>") : views.error();
}

template <class Member>
std::vector<std::string> names_of(const std::vector<Member>& members) {
    std::vector<std::string> names;
    for (const Member& member : members) names.push_back(member.name);
    return names;
}

TEST(ExtendsTest, RoleTakesSourceKeysAndMembersButKeepsItsOwnEntities) {
    const std::string role = R"yaml(name: sold_date
extends: date_dim
description: Day of the sale.
entities:
  - {name: sold_date, type: primary, key: d_date_sk}
dimensions:
  - {name: d_year, type: number, expr: sale_year, description: Year of the sale}
  - {name: d_weekday, type: string, expr: weekday}
measures:
  - {name: days, type: count_distinct, expr: d_date_sk}
segments:
  - {name: weekend, expr: "weekday IN ('Sat', 'Sun')"}
)yaml";
    // The role comes first: a base may be read after its roles.
    auto views = load_ok({role, kDateDim});
    ASSERT_EQ(views.size(), 2u);
    const View& sold = views[0];
    EXPECT_EQ(sold.table, "dw.date_dim");
    EXPECT_FALSE(sold.sql);
    EXPECT_EQ(sold.description, "Day of the sale.");
    EXPECT_EQ(sold.label, "Date");
    ASSERT_TRUE(sold.meta);
    EXPECT_EQ(sold.meta->at("owner"), std::vector<std::string>{"bi"});
    EXPECT_EQ(names_of(sold.entities), std::vector<std::string>{"sold_date"});
    // Overrides stand where the base had the member; new members follow.
    EXPECT_EQ(names_of(sold.dimensions),
              (std::vector<std::string>{"d_date_sk", "d_year", "d_moy", "d_label", "d_weekday"}));
    EXPECT_EQ(sold.find_dimension("d_year")->expr, "sale_year");
    EXPECT_EQ(names_of(sold.measures), (std::vector<std::string>{"days", "late_days"}));
    EXPECT_EQ(sold.find_measure("days")->type, MeasureType::CountDistinct);
    EXPECT_EQ(names_of(sold.segments), (std::vector<std::string>{"recent", "weekend"}));
    // The base itself is untouched.
    EXPECT_EQ(views[1].find_dimension("d_year")->expr, "d_year");
    EXPECT_EQ(names_of(views[1].entities), std::vector<std::string>{"date"});
}

TEST(ExtendsTest, InheritedTemplatesNameTheRole) {
    const std::string role = "name: sold_date\nextends: date_dim\nentities:\n  - {name: sale_day, key: d_date_sk}\n";
    auto views = load_ok({kDateDim, role});
    ASSERT_EQ(views.size(), 2u);
    const View& sold = views[1];
    // A member of the view goes to the role's member; a column through the base's entity goes
    // through the role's primary entity.
    EXPECT_EQ(sold.find_dimension("d_label")->expr, "CAST({{sold_date.d_year}} AS TEXT)");
    const Measure* late = sold.find_measure("late_days");
    EXPECT_EQ(late->expr, "{{sale_day.d_date_sk}}");
    EXPECT_EQ(late->filters->front().expr, "{{sale_day.d_moy}} >= 7");
    EXPECT_EQ(sold.find_segment("recent")->expr, "{{sold_date.d_year}} >= 2020");
    const PreAggregation& pre = sold.pre_aggregations.front();
    EXPECT_EQ(pre.dimensions, std::vector<std::string>{"sold_date.d_year"});
    EXPECT_EQ(pre.measures, (std::vector<std::string>{"sold_date.days", "other.days"}));
    EXPECT_EQ(pre.time_dimension, "sold_date.d_date");
}

struct RewriteCase {
    std::string expr;
    std::string role_entities;  // the role's `entities:` list
    std::string expected;
};

TEST(ExtendsTest, OnlyReferencesToTheBaseItselfAreRewritten) {
    const std::vector<RewriteCase> cases = {
        {"{{ base.amount }} * {{base.amount}}", "[]", "{{role.amount}} * {{role.amount}}"},
        // The base's name is also its entity: a member goes to the role view, a column to the
        // role's entity.
        {"{{ base.amount }} + {{ base.raw_col }}", "[{name: role_key, key: id}]",
         "{{role.amount}} + {{role_key.raw_col}}"},
        {"{{ base_key.raw_col }}", "[{name: other, type: foreign, key: id}, {name: role_key, key: id}]",
         "{{role_key.raw_col}}"},
        // Without a primary entity of its own, the role's name stands in.
        {"{{ base_key.raw_col }}", "[]", "{{role.raw_col}}"},
        {"{{ customers.region }} || {{ variables.x }} || {{ amount }} || {{ TABLE }}.c || {{ other_key.c }}", "[]",
         "{{ customers.region }} || {{ variables.x }} || {{ amount }} || {{ TABLE }}.c || {{ other_key.c }}"},
        {"base.amount + 'base.amount'", "[]", "base.amount + 'base.amount'"},
    };
    for (const RewriteCase& c : cases) {
        const std::string base =
            "name: base\ntable: t\nentities:\n  - {name: base, key: id}\n  - {name: base_key, key: id}\n"
            "  - {name: other_key, type: foreign, key: id}\n"
            "dimensions:\n  - {name: id, type: number, expr: id}\n  - {name: amount, type: number, expr: amount}\n"
            "  - {name: shown, type: string, expr: \"" +
            c.expr + "\"}\n";
        auto views = load_ok({base, "name: role\nextends: base\nentities: " + c.role_entities + "\n"});
        ASSERT_EQ(views.size(), 2u) << c.expr;
        EXPECT_EQ(views[1].find_dimension("shown")->expr, c.expected) << c.expr;
    }
}

TEST(ExtendsTest, ChainsResolveBasesFirstAndEachLinkNamesItsOwnRole) {
    const std::string c =
        "name: c\ntable: tc\ndimensions:\n  - {name: x, type: number, expr: x}\n"
        "  - {name: twice, type: number, expr: \"{{ c.x }} * 2\"}\n";
    const std::string b = "name: b\nextends: c\ndimensions:\n  - {name: y, type: number, expr: \"{{ b.x }} + 1\"}\n";
    const std::string a =
        "name: a\nextends: b\nsql: SELECT 1 AS x\ndimensions:\n  - {name: x, type: number, expr: "
        "x2}\n";
    auto views = load_ok({a, b, c});
    ASSERT_EQ(views.size(), 3u);
    const View& first = views[0];
    EXPECT_FALSE(first.table);  // its own `sql` stands alone
    EXPECT_EQ(first.sql, "SELECT 1 AS x");
    EXPECT_EQ(names_of(first.dimensions), (std::vector<std::string>{"x", "twice", "y"}));
    EXPECT_EQ(first.find_dimension("x")->expr, "x2");
    EXPECT_EQ(first.find_dimension("twice")->expr, "{{a.x}} * 2");
    EXPECT_EQ(first.find_dimension("y")->expr, "{{a.x}} + 1");
    EXPECT_EQ(views[1].table, "tc");
    EXPECT_EQ(views[1].find_dimension("twice")->expr, "{{b.x}} * 2");
}

std::vector<std::string> chain_of(int length) {
    std::vector<std::string> texts;
    for (int i = 0; i < length; ++i)
        texts.push_back("name: v" + std::to_string(i) + "\nextends: v" + std::to_string(i + 1) + "\n");
    texts.push_back("name: v" + std::to_string(length) +
                    "\ntable: t\ndimensions:\n  - {name: d, type: number, expr: d}\n");
    return texts;
}

TEST(ExtendsTest, LongChainsResolveOrStopAtTheCopyLimit) {
    auto views = load_ok(chain_of(500));
    ASSERT_EQ(views.size(), 501u);
    EXPECT_EQ(views[0].table, "t");
    EXPECT_EQ(views[0].dimensions.size(), 1u);

    // Each link copies all below it: a chain long enough ends with the limit, not with a
    // quadratic copy (nor with a deep recursion).
    std::vector<std::string> texts = chain_of(20000);
    std::string error = load_error(texts);
    EXPECT_TRUE(error.starts_with("[v")) << error;
    EXPECT_TRUE(
        error.ends_with(" goes over the inheritance limit: roles may copy at most 8 MiB of their bases' "
                        "declarations in all"))
        << error;

    texts.back() = "name: v20000\nextends: v0\n";
    error = load_error(texts);
    EXPECT_TRUE(error.starts_with("[v0] `extends: v1` in <view_0> makes a cycle: v0 -> v1 -> v2 -> "))
        << error.substr(0, 200);
    EXPECT_TRUE(error.ends_with(" -> v20000 -> v0")) << error.substr(error.size() - 200);
}

TEST(ExtendsTest, ManyRolesOfALargeBaseStopAtTheCopyLimit) {
    std::vector<std::string> texts = {"name: big\ntable: t\ndescription: " + std::string(std::size_t{1} << 20, 'x') +
                                      "\n"};
    for (int i = 0; i < 10; ++i) texts.push_back("name: r" + std::to_string(i) + "\nextends: big\n");
    // Seven copies of a little over 1 MiB fit in 8 MiB; the eighth role does not.
    EXPECT_EQ(load_error(texts),
              "[r7] `extends: big` in <view_8> goes over the inheritance limit: roles may copy at most 8 MiB of their "
              "bases' declarations in all");
    texts.resize(8);
    EXPECT_EQ(load_ok(texts).size(), 8u);
}

struct ErrorCase {
    std::vector<std::string> texts;
    std::string message;
};

TEST(ExtendsTest, UnusableBasesAndOverridesAreReportedTogether) {
    const std::string base =
        "name: date_dim\ntable: t\ndimensions:\n  - {name: d_year, type: number, expr: y}\n"
        "measures:\n  - {name: days, type: count}\n";
    const std::vector<ErrorCase> cases = {
        {{base, "name: sold_date\nextends: date_dmi\n"},
         "[sold_date] `extends: date_dmi` in <view_1> names a view that does not exist; did you mean 'date_dim'?"},
        {{base, "name: sold_date\nextends: calendar\n"},
         "[sold_date] `extends: calendar` in <view_1> names a view that does not exist"},
        // The view's own name is never suggested.
        {{base, "name: sold_date\nextends: sold_dat\n"},
         "[sold_date] `extends: sold_dat` in <view_1> names a view that does not exist"},
        {{"name: a\nextends: a\n"}, "[a] `extends: a` in <view_0> names the view itself; a view cannot extend itself"},
        {{"name: a\nextends: b\n", "name: b\nextends: a\n"}, "[a] `extends: b` in <view_0> makes a cycle: a -> b -> a"},
        // Reached from outside the cycle: the cycle alone is named, from where the walk met it.
        {{"name: c\nextends: a\n", "name: a\nextends: b\n", "name: b\nextends: a\n"},
         "[a] `extends: b` in <view_1> makes a cycle: a -> b -> a"},
        {{base, "name: r\nextends: date_dim\nmeasures:\n  - {name: d_year, type: max, expr: y}\n"},
         "[r] measure 'd_year' in <view_1> overrides dimension 'd_year' of base view 'date_dim'; an override must keep "
         "the member's kind"},
        {{base, "name: r\nextends: date_dim\ndimensions:\n  - {name: days, type: number, expr: n}\n"},
         "[r] dimension 'days' in <view_1> overrides measure 'days' of base view 'date_dim'; an override must keep the "
         "member's kind"},
        {{base, "name: r\nextends: date_dim\ndimensions:\n  - {name: d_year, type: string, expr: y}\n"},
         "[r] dimension 'd_year' in <view_1> has type string but overrides dimension 'd_year' of base view "
         "'date_dim', of type number; an override must keep the dimension's type"},
        // Every problem of the pass, in the order the views are walked; a role of a failed role
        // adds nothing of its own.
        {{"name: x\nextends: nowhere\n", base,
          "name: r\nextends: date_dim\ndimensions:\n  - {name: days, type: string, expr: n}\n"
          "  - {name: d_year, type: boolean, expr: y}\n",
          "name: rr\nextends: r\n", "name: s\nextends: s\n"},
         "[x] `extends: nowhere` in <view_0> names a view that does not exist\n"
         "[r] dimension 'days' in <view_2> overrides measure 'days' of base view 'date_dim'; an override must keep the "
         "member's kind\n"
         "[r] dimension 'd_year' in <view_2> has type boolean but overrides dimension 'd_year' of base view "
         "'date_dim', of type number; an override must keep the dimension's type\n"
         "[s] `extends: s` in <view_4> names the view itself; a view cannot extend itself"},
        // The key reads like the view's other text keys.
        {{"name: r\nextends: [a]\n"},
         "Failed to parse view YAML from <view_0>: extends: invalid type: sequence, expected a string at line 2 "
         "column 10"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(load_error(c.texts), c.message) << c.texts.back();
}

}  // namespace
}  // namespace tessera
