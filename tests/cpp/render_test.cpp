#include <gtest/gtest.h>

#include <string>

#include "analysis/member_path.h"
#include "layer_fixture.h"
#include "sql/render.h"

namespace tessera {
namespace {

using fixture::dimension;
using fixture::entity;
using fixture::make_layer;
using fixture::measure;
using fixture::view;

// orders: dimensions status, amount and a few odd ones; customers and stores reached through entities.
SemanticLayer shop() {
    return make_layer(
        {
            view("orders",
                 {dimension("status", "status"), dimension("amount", "amount"),
                  dimension("self_dim", "{{ self_dim }}"), dimension("twice", "{{ twice }} + {{ twice }}"),
                  dimension("größe", "größe"), dimension("数量", "数量")},
                 {measure("revenue", MeasureType::Sum, "amount"), measure("order_count", MeasureType::Count),
                  measure("broken", MeasureType::Custom),
                  measure("twice_m", MeasureType::Number, "{{ twice_m }} + {{ twice_m }}")},
                 {entity("order", EntityType::Primary, "id"), entity("customer", EntityType::Foreign, "customer_id")}),
            view("customers", {dimension("name", "name"), dimension("region", "region"),
                               dimension("region_label", "upper(region)")},
                 {}, {entity("customer", EntityType::Primary, "id")}),
            view("stores", {}, {},
                 {entity("store", EntityType::Primary, "id"), entity("customer", EntityType::Primary, "id"),
                  entity("order", EntityType::Primary, "order_id"),
                  entity("region", EntityType::Foreign, "region_id")}),
        });
}

std::string render(const SemanticLayer& layer, std::string_view alias, std::string_view expression,
                   const EntityMap& entities = {}, Dialect dialect = Dialect::Postgres) {
    GeneratorContext ctx = fixture::context(layer, dialect);
    std::string out = render_member_sql(ctx, alias, expression, entities);
    EXPECT_EQ(ctx.state().depth, 0u) << expression;
    return out;
}

struct RenderCase {
    const char* expression;
    const char* expected;
};

TEST(RenderMemberSqlTest, ExpandsAndQualifiesTemplates) {
    const SemanticLayer layer = shop();
    const EntityMap entities{{"customer", "customers"}};
    const RenderCase cases[] = {
        {"amount", R"("orders"."amount")"},
        // A block scalar's line feed is not part of the column name.
        {"amount\n", R"("orders"."amount")"},
        {"{{ TABLE }}.amount", R"("orders".amount)"},
        {"amount * 2", R"("orders"."amount" * 2)"},
        {"discount * 2", "discount * 2"},
        {"{{ amount }} - 1", R"(("orders"."amount") - 1)"},
        {"CASE WHEN status = 'paid' THEN 1 END", R"(CASE WHEN "orders"."status" = 'paid' THEN 1 END)"},
        {"{{ customers.name }}", R"(("customers"."name"))"},
        {"{{ customer.region }}", R"("customers"."region")"},
        {"{{ variables.region }}", "{{variables.region}}"},
        // A dimension of another view is rendered against that view.
        {"{{ customers.region_label }}", R"((upper("customers"."region")))"},
        // A measure reference becomes its aggregate.
        {"{{ revenue }} / 2", R"((SUM("orders"."amount")) / 2)"},
        {"{{ orders.order_count }}", "(COUNT(*))"},
    };
    for (const RenderCase& c : cases)
        EXPECT_EQ(render(layer, "orders", c.expression, entities), c.expected) << c.expression;
}

TEST(RenderMemberSqlTest, PlaceholderSpellings) {
    const SemanticLayer layer = shop();
    const RenderCase cases[] = {
        {"{{TABLE}}.amount", R"("orders".amount)"},
        {"{{   TABLE   }}.amount", R"("orders".amount)"},
        {"{{TABLE}}", R"("orders")"},
        // Lower case is not the table placeholder; no member is named "table", so it stays.
        {"{{ table }}.amount", "{{ table }}.amount"},
        {"{{ variables.start-date }}", "{{ variables.start-date }}"},
        {"x > {{variables.from}} AND {{ TABLE }}.y < 1", R"(x > {{variables.from}} AND "orders".y < 1)"},
        // An unknown local name stays exactly as written; unknown qualified names take the normal form.
        {"{{ missing }} + 1", "{{ missing }} + 1"},
        {"{{  nowhere.here  }}", "{{nowhere.here}}"},
        // Once a placeholder is present nothing is qualified word by word.
        {"{{ TABLE }}.amount + discount", R"("orders".amount + discount)"},
        {"{{ TABLE }}.amount + status", R"("orders".amount + status)"},
    };
    for (const RenderCase& c : cases) EXPECT_EQ(render(layer, "orders", c.expression), c.expected) << c.expression;
}

TEST(RenderMemberSqlTest, FinalQualificationScan) {
    const SemanticLayer layer = shop();
    const RenderCase cases[] = {
        // A word followed by "(" is a function call, even when it names a dimension.
        {"lower(status)", R"(lower("orders"."status"))"},
        {"amount(1) + amount", R"(amount(1) + "orders"."amount")"},
        {"COUNT(amount)", R"(COUNT("orders"."amount"))"},
        // String literals are copied, also unterminated ones.
        {"status = 'amount'", R"("orders"."status" = 'amount')"},
        {"'it''s' || status", R"('it''s' || "orders"."status")"},
        {"status || 'amount", R"("orders"."status" || 'amount)"},
        // Words after "." are never qualified.
        {"orders.status + 1", "orders.status + 1"},
        // Quoted identifiers: qualified alone, re-quoted when a "." touches them.
        {R"("Amount" + 1)", R"("orders"."Amount" + 1)"},
        {R"(x."Amount" + 1)", R"(x."Amount" + 1)"},
        {R"("t".amount + 1)", R"("t".amount + 1)"},
        {"`Amount` + 1", R"("orders"."Amount" + 1)"},
        {R"("Amount)", R"("orders"."Amount")"},
        // Case-sensitive names, digits outside words, non-ASCII letters.
        {"Status + amount2 + 2", "Status + amount2 + 2"},
        {"3*amount", R"(3*"orders"."amount")"},
        {"größe * 2", R"("orders"."größe" * 2)"},
        {"数量 + 1", R"("orders"."数量" + 1)"},
        {"größe", R"("orders"."größe")"},
    };
    for (const RenderCase& c : cases) EXPECT_EQ(render(layer, "orders", c.expression), c.expected) << c.expression;
}

TEST(RenderMemberSqlTest, AliasOtherThanTheViewName) {
    const SemanticLayer layer = shop();
    // Plain names are always qualified; word-by-word qualification needs a view named like the alias.
    EXPECT_EQ(render(layer, "o", "amount"), R"("o"."amount")");
    EXPECT_EQ(render(layer, "o", "amount * 2"), "amount * 2");
    EXPECT_EQ(render(layer, "o", "{{ TABLE }}.amount"), R"("o".amount)");
    // Local references are looked up under the alias.
    EXPECT_EQ(render(layer, "o", "{{ amount }}"), "{{ amount }}");
}

TEST(RenderMemberSqlTest, DialectQuoting) {
    struct DialectCase {
        Dialect dialect;
        const char* expression;
        const char* expected;
    };
    const DialectCase cases[] = {
        {Dialect::MySql, "amount * 2", "`orders`.`amount` * 2"},
        {Dialect::MySql, R"(x."Amount")", "x.`Amount`"},
        {Dialect::MySql, R"("Amount")", "`orders`.`Amount`"},
        {Dialect::Snowflake, "{{ TABLE }}.amount", R"("ORDERS".amount)"},
        {Dialect::Snowflake, "amount", R"("ORDERS"."AMOUNT")"},
        {Dialect::Snowflake, R"(x."Amount")", R"(x."AMOUNT")"},
        {Dialect::BigQuery, R"("Amount" + amount)", "`orders`.`Amount` + `orders`.`amount`"},
    };
    for (const DialectCase& c : cases) {
        const SemanticLayer layer = shop();
        EXPECT_EQ(render(layer, "orders", c.expression, {}, c.dialect), c.expected) << c.expression;
    }
}

TEST(RenderMemberSqlTest, SelfReferenceStopsAfterSixtyFourExpansions) {
    const SemanticLayer layer = shop();
    std::string expected = std::string(64, '(') + "{{ self_dim }}" + std::string(64, ')');
    EXPECT_EQ(render(layer, "orders", "{{ self_dim }}"), expected);
}

TEST(RenderMemberSqlTest, DepthGuardReturnsTheExpressionUnchanged) {
    const SemanticLayer layer = shop();
    GeneratorContext ctx = fixture::context(layer);
    ctx.state().depth = 64;
    EXPECT_EQ(render_member_sql(ctx, "orders", "{{ amount }} + status", {}), "{{ amount }} + status");
    EXPECT_EQ(ctx.state().depth, 64u);
    ctx.state().depth = 63;
    EXPECT_EQ(render_member_sql(ctx, "orders", "status", {}), R"("orders"."status")");
    EXPECT_EQ(ctx.state().depth, 63u);
}

TEST(RenderMemberSqlTest, RepeatedSelfReferenceEndsUnresolvedInsteadOfGrowingExponentially) {
    const SemanticLayer layer = shop();
    for (const char* expression : {"{{ twice }}", "{{ twice_m }}"}) {
        std::string out = render(layer, "orders", expression);
        // The leftmost chain still reaches the depth limit and keeps the raw text there.
        EXPECT_EQ(out.rfind(std::string(64, '('), 0), 0u) << expression;
        EXPECT_LT(out.size(), std::size_t{16} << 20) << expression;
    }
    EXPECT_EQ(render(layer, "orders", "{{ twice }}").substr(64, 11), "{{ twice }}");
    // Past the budget, the remaining references of the call stay in normal form.
    GeneratorContext ctx = fixture::context(layer);
    render_member_sql(ctx, "orders", "{{ twice }}", {});
    EXPECT_EQ(render_member_sql(ctx, "orders", "{{ amount }}", {}), "{{orders.amount}}");
}

TEST(RenderMemberSqlTest, FailingMeasureReferenceStaysInNormalForm) {
    const SemanticLayer layer = shop();
    EXPECT_EQ(render(layer, "orders", "{{ broken }} + 1"), "{{orders.broken}} + 1");
    // With an entity of the view's name the entity rule still applies after the failure.
    EXPECT_EQ(render(layer, "orders", "{{ broken }}", {{"orders", "stores"}}), R"("stores"."broken")");
}

TEST(RenderFilterSqlTest, WrapsAllButPlainColumnNames) {
    const SemanticLayer layer = shop();
    GeneratorContext ctx = fixture::context(layer);
    EXPECT_EQ(render_filter_sql(ctx, "orders", "status", {}), R"("orders"."status")");
    EXPECT_EQ(render_filter_sql(ctx, "orders", "status = 'paid' OR amount > 1", {}),
              R"(("orders"."status" = 'paid' OR "orders"."amount" > 1))");
    EXPECT_EQ(render_filter_sql(ctx, "orders", "{{ status }}", {}), R"((("orders"."status")))");
}

TEST(IsPlainColumnNameTest, LettersDigitsAndUnderscoresOnly) {
    struct Case {
        const char* text;
        bool plain;
    };
    const Case cases[] = {
        {"amount", true},   {"  amount\t", true}, {"order_id_2", true}, {"größe", true}, {"数量", true},
        {"٣x", true},       {"", false},          {"   ", false},       {"a b", false},  {"a.b", false},
        {"a-b", false},     {"\"a\"", false},     {"{{a}}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_plain_column_name(c.text), c.plain) << c.text;
}

TEST(BuildEntityMapTest, BaseViewWinsThenFirstJoinedView) {
    const SemanticLayer layer = shop();
    GeneratorContext ctx = fixture::context(layer);
    EntityMap map = build_entity_map(ctx, "orders", {"customers", "stores", "missing"});
    EXPECT_EQ(map, (EntityMap{{"order", "orders"}, {"customer", "customers"}, {"store", "stores"}}));
    // Foreign entities never enter the map.
    EXPECT_EQ(build_entity_map(ctx, "orders", {}), (EntityMap{{"order", "orders"}}));
    EXPECT_EQ(build_entity_map(ctx, "stores", {"customers"}),
              (EntityMap{{"store", "stores"}, {"customer", "stores"}, {"order", "stores"}}));
}

TEST(ParseMemberPathTest, ExactlyTwoParts) {
    struct Case {
        const char* text;
        const char* view;
        const char* member;
    };
    const Case valid[] = {{"orders.total", "orders", "total"}, {"orders.", "orders", ""}, {".total", "", "total"}};
    for (const Case& c : valid) {
        auto path = parse_member_path(c.text);
        ASSERT_TRUE(path.has_value()) << c.text;
        EXPECT_EQ(path->view, c.view);
        EXPECT_EQ(path->member, c.member);
    }
    for (const char* text : {"orders.total.extra", "total", "", ".."}) {
        auto path = parse_member_path(text);
        ASSERT_FALSE(path.has_value()) << text;
        EXPECT_EQ(path.error().kind, ErrorKind::QueryError);
        EXPECT_EQ(path.error().message,
                  std::string("Invalid member path: '") + text + "'. Expected format: 'view.member'");
    }
}

}  // namespace
}  // namespace tessera
