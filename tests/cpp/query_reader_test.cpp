#include "model/query/query_reader.h"
#include "model/readers/yaml_document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessera {
namespace {

// A compact rendering of a request that names only what differs from the defaults.
std::string render_strings(const std::vector<std::string>& items) {
    return fmt::format("[{}]", fmt::join(items, ","));
}

std::string render_value(const Value& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(std::uint64_t u) const { return std::to_string(u); }
        std::string operator()(double d) const { return fmt::format("{}f", d); }
        std::string operator()(const std::string& s) const { return '"' + s + '"'; }
        std::string operator()(const Array& a) const {
            std::vector<std::string> items;
            for (const Value& v : a) items.push_back(render_value(v));
            return render_strings(items);
        }
        std::string operator()(const Object& o) const {
            std::vector<std::string> items;
            for (const auto& [k, v] : o) items.push_back(k + ":" + render_value(v));
            return fmt::format("{{{}}}", fmt::join(items, ","));
        }
    };
    return std::visit(Visitor{}, value.data);
}

std::string render_filters(const std::vector<QueryFilter>& filters);

std::string render_filter(const QueryFilter& f) {
    std::vector<std::string> parts;
    if (f.member) parts.push_back("member=" + *f.member);
    if (f.op) parts.push_back(fmt::format("op={}", filter_operator_name(*f.op)));
    if (!f.values.empty()) parts.push_back("values=" + render_strings(f.values));
    if (f.and_filters) parts.push_back("and=" + render_filters(*f.and_filters));
    if (f.or_filters) parts.push_back("or=" + render_filters(*f.or_filters));
    return fmt::format("{{{}}}", fmt::join(parts, " "));
}

std::string render_filters(const std::vector<QueryFilter>& filters) {
    std::vector<std::string> items;
    for (const QueryFilter& f : filters) items.push_back(render_filter(f));
    return render_strings(items);
}

std::string render(const QueryRequest& q) {
    std::vector<std::string> parts;
    if (!q.measures.empty()) parts.push_back("measures=" + render_strings(q.measures));
    if (!q.dimensions.empty()) parts.push_back("dimensions=" + render_strings(q.dimensions));
    if (!q.filters.empty()) parts.push_back("filters=" + render_filters(q.filters));
    if (!q.segments.empty()) parts.push_back("segments=" + render_strings(q.segments));
    if (!q.time_dimensions.empty()) {
        std::vector<std::string> items;
        for (const TimeDimensionQuery& t : q.time_dimensions) {
            std::string item = "{" + t.dimension;
            if (t.granularity) item += " by " + *t.granularity;
            if (t.date_range) item += " in " + render_strings(*t.date_range);
            items.push_back(item + "}");
        }
        parts.push_back("time_dimensions=" + render_strings(items));
    }
    if (!q.order.empty()) {
        std::vector<std::string> items;
        for (const OrderBy& o : q.order) items.push_back(o.id + (o.desc ? " desc" : " asc"));
        parts.push_back("order=" + render_strings(items));
    }
    if (q.limit) parts.push_back(fmt::format("limit={}", *q.limit));
    if (q.offset) parts.push_back(fmt::format("offset={}", *q.offset));
    if (q.timezone) parts.push_back("timezone=" + *q.timezone);
    if (q.ungrouped) parts.push_back("ungrouped");
    if (!q.through.empty()) parts.push_back("through=" + render_strings(q.through));
    if (q.motif) parts.push_back("motif=" + *q.motif);
    if (!q.motif_params.empty()) parts.push_back("motif_params=" + render_value(Value(Object(q.motif_params.begin(), q.motif_params.end()))));
    return fmt::format("{}", fmt::join(parts, " "));
}

struct Case {
    const char* text;
    const char* expected;
};

TEST(QueryReaderTest, AcceptedForms) {
    const Case cases[] = {
        {"{}", ""},
        {" {\n} ", ""},
        {R"({"measures": ["orders.count", "orders.total"], "dimensions": ["orders.status"]})",
         "measures=[orders.count,orders.total] dimensions=[orders.status]"},
        {R"({"segments": ["orders.paid"], "through": ["customers"], "ungrouped": true})",
         "segments=[orders.paid] ungrouped through=[customers]"},
        {R"({"ungrouped": false})", ""},
        {R"({"limit": 0})", "limit=0"},
        {R"({"limit": 18446744073709551615, "offset": 20})", "limit=18446744073709551615 offset=20"},
        {R"({"limit": null, "offset": null, "timezone": null, "motif": null})", ""},
        {R"({"timezone": "America/New_York", "motif": "yoy"})", "timezone=America/New_York motif=yoy"},
        // Values are handed on as written.
        {R"({"measures": [" Orders.Count ", ""]})", "measures=[ Orders.Count ,]"},
        // Unknown keys are skipped whatever their value; so are misspelt ones.
        {R"({"measure": ["a.b"], "x": {"y": [1, {"z": null}]}, "Limit": -1, "": 0})", ""},
        {R"({"order": [{"id": "orders.count"}, {"id": "orders.status", "desc": true}]})",
         "order=[orders.count asc,orders.status desc]"},
        {R"({"time_dimensions": [{"dimension": "orders.created_at"}]})", "time_dimensions=[{orders.created_at}]"},
        {R"({"time_dimensions": [{"dimension": "o.d", "granularity": "week", "date_range": ["2024-01-01", "2024-01-31"]}]})",
         "time_dimensions=[{o.d by week in [2024-01-01,2024-01-31]}]"},
        {R"({"time_dimensions": [{"dimension": "o.d", "granularity": null, "date_range": null}]})",
         "time_dimensions=[{o.d}]"},
        {R"({"time_dimensions": [{"dimension": "o.d", "date_range": ["last 7 days"]}]})",
         "time_dimensions=[{o.d in [last 7 days]}]"},
        {R"({"filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}]})",
         "filters=[{member=orders.status op=equals values=[paid]}]"},
        {R"({"filters": [{"or": [{"member": "a.x", "operator": "set"}, {"member": "a.y", "operator": "notSet"}]}]})",
         "filters=[{or=[{member=a.x op=set},{member=a.y op=notSet}]}]"},
        {R"({"filters": [{"and": [{"or": [{"member": "a.x", "operator": "gt", "values": ["1"]}]}], "or": []}]})",
         "filters=[{and=[{or=[{member=a.x op=gt values=[1]}]}] or=[]}]"},
        {R"({"filters": [{"member": null, "operator": null, "and": null, "or": null}, {}]})", "filters=[{},{}]"},
        // The one-entry object form of an operator.
        {R"({"filters": [{"member": "a.x", "operator": {"onTheDate": null}, "values": ["2024-01-01"]}]})",
         "filters=[{member=a.x op=onTheDate values=[2024-01-01]}]"},
        {R"({"motif_params": {"window": 7, "window": 14}})", "motif_params={window:14}"},
        {R"({"motif_params": {"a": "x", "b": -2, "c": 1.5, "d": [true, null], "e": {"f": {}}}})",
         "motif_params={a:\"x\",b:-2,c:1.5f,d:[true,null],e:{f:{}}}"},
        {R"({"motif_params": {}})", ""},
        // Positional forms: fields in declaration order, defaults where the array ends early.
        {R"({"order": [["orders.count"], ["orders.status", true]]})", "order=[orders.count asc,orders.status desc]"},
        {R"({"time_dimensions": [["o.d", "month", null], ["o.e", null, ["today"]]]})",
         "time_dimensions=[{o.d by month},{o.e in [today]}]"},
        {R"({"filters": [["a.x", "equals", ["1"], null, null], ["a.y", {"lt": null}, [], null, [["a.z", null, [], null, null]]]]})",
         "filters=[{member=a.x op=equals values=[1]},{member=a.y op=lt or=[{member=a.z}]}]"},
        {R"([["m.a"], ["d.b"], [], ["s.c"], [], [["m.a", true]], 5, null, "UTC", true, ["v"], "rank"])",
         "measures=[m.a] dimensions=[d.b] segments=[s.c] order=[m.a desc] limit=5 timezone=UTC ungrouped "
         "through=[v] motif=rank"},
        {R"([[], [], [], [], [], [], null, 3, null, false, [], null, {"k": "v"}])", "offset=3 motif_params={k:\"v\"}"},
    };
    for (const Case& c : cases) {
        auto request = read_query_json(c.text);
        ASSERT_TRUE(request.has_value()) << c.text << ": " << request.error();
        EXPECT_EQ(render(*request), c.expected) << c.text;
    }
}

TEST(QueryReaderTest, EveryOperatorNameReadsInBothForms) {
    const char* names[] = {"equals",      "notEquals",  "contains",     "notContains",     "startsWith",
                           "notStartsWith", "endsWith", "notEndsWith",  "gt",              "gte",
                           "lt",          "lte",        "set",          "notSet",          "inDateRange",
                           "notInDateRange", "beforeDate", "beforeOrOnDate", "afterDate", "afterOrOnDate",
                           "onTheDate"};
    for (int i = 0; i < 21; ++i) {
        const auto op = static_cast<FilterOperator>(i);
        EXPECT_EQ(filter_operator_name(op), names[i]);
        EXPECT_EQ(filter_operator_from_name(names[i]), op);
        for (const std::string& form : {fmt::format("\"{}\"", names[i]), fmt::format("{{\"{}\": null}}", names[i])}) {
            auto request = read_query_json(fmt::format(R"({{"filters": [{{"operator": {}}}]}})", form));
            ASSERT_TRUE(request.has_value()) << form << ": " << request.error();
            EXPECT_EQ(request->filters.at(0).op, op) << form;
        }
    }
    EXPECT_EQ(filter_operator_from_name("Equals"), std::nullopt);
    EXPECT_EQ(filter_operator_from_name(""), std::nullopt);
}

constexpr const char* kVariants =
    "expected one of `equals`, `notEquals`, `contains`, `notContains`, `startsWith`, `notStartsWith`, `endsWith`, "
    "`notEndsWith`, `gt`, `gte`, `lt`, `lte`, `set`, `notSet`, `inDateRange`, `notInDateRange`, `beforeDate`, "
    "`beforeOrOnDate`, `afterDate`, `afterOrOnDate`, `onTheDate`";

TEST(QueryReaderTest, RefusedFormsNameTheProblemAndWhere) {
    const std::string unknown_equals = fmt::format("unknown variant `Equals`, {} at line 1 column 51", kVariants);
    const std::string unknown_nope = fmt::format("unknown variant `nope`, {} at line 1 column 33", kVariants);
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        // Whole text.
        {"5", "invalid type: integer `5`, expected struct QueryRequest at line 1 column 1"},
        {R"("x")", "invalid type: string \"x\", expected struct QueryRequest at line 1 column 3"},
        {"null", "invalid type: null, expected struct QueryRequest at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct QueryRequest at line 1 column 4"},
        {"{} x", "trailing characters at line 1 column 4"},
        {R"({"measures": [})", "expected value at line 1 column 15"},
        {"", "EOF while parsing a value at line 1 column 0"},
        // Null where the field does not take it.
        {R"({"measures": null})", "invalid type: null, expected a sequence at line 1 column 17"},
        {R"({"through": null})", "invalid type: null, expected a sequence at line 1 column 16"},
        {R"({"ungrouped": null})", "invalid type: null, expected a boolean at line 1 column 18"},
        {R"({"motif_params": null})", "invalid type: null, expected a map at line 1 column 21"},
        {R"({"filters": [{"values": null}]})", "invalid type: null, expected a sequence at line 1 column 28"},
        {R"({"order": [{"id": null}]})", "invalid type: null, expected a string at line 1 column 22"},
        {R"({"order": [{"id": "a", "desc": null}]})", "invalid type: null, expected a boolean at line 1 column 35"},
        {R"({"time_dimensions": [{"dimension": null}]})", "invalid type: null, expected a string at line 1 column 39"},
        {R"({"filters": [null]})", "invalid type: null, expected struct QueryFilter at line 1 column 17"},
        // Wrong types.
        {R"({"measures": [1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
        {R"({"measures": "a.b"})", "invalid type: string \"a.b\", expected a sequence at line 1 column 18"},
        {R"({"measures": {}})", "invalid type: map, expected a sequence at line 1 column 13"},
        {R"({"measures": [["a"]]})", "invalid type: sequence, expected a string at line 1 column 14"},
        {R"({"dimensions": [true]})", "invalid type: boolean `true`, expected a string at line 1 column 20"},
        {R"({"timezone": 5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
        {R"({"motif": []})", "invalid type: sequence, expected a string at line 1 column 10"},
        {R"({"ungrouped": "yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 19"},
        {R"({"motif_params": [1]})", "invalid type: sequence, expected a map at line 1 column 17"},
        {R"({"filters": [{"member": "orders.status", "operator": "equals", "values": [1]}]})",
         "invalid type: integer `1`, expected a string at line 1 column 75"},
        {R"({"filters": [{"and": 5}]})", "invalid type: integer `5`, expected a sequence at line 1 column 22"},
        {R"({"filters": [{"or": [{"and": [{"values": [true]}]}]}]})",
         "invalid type: boolean `true`, expected a string at line 1 column 46"},
        {R"({"filters": [5]})", "invalid type: integer `5`, expected struct QueryFilter at line 1 column 14"},
        {R"({"time_dimensions": ["o.d"]})",
         "invalid type: string \"o.d\", expected struct TimeDimensionQuery at line 1 column 26"},
        {R"({"time_dimensions": [{"dimension": "o.d", "date_range": "last week"}]})",
         "invalid type: string \"last week\", expected a sequence at line 1 column 67"},
        {R"({"order": ["o.d"]})", "invalid type: string \"o.d\", expected struct OrderBy at line 1 column 16"},
        {R"({"order": [{"id": "a", "desc": "yes"}]})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 36"},
        // Unsigned integers.
        {R"({"limit": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 12"},
        {R"({"offset": -9223372036854775808})",
         "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 31"},
        {R"({"limit": 10.0})", "invalid type: floating point `10.0`, expected u64 at line 1 column 14"},
        {R"({"limit": 1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 13"},
        {R"({"limit": -0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 12"},
        {R"({"limit": "10"})", "invalid type: string \"10\", expected u64 at line 1 column 14"},
        {R"({"offset": true})", "invalid type: boolean `true`, expected u64 at line 1 column 15"},
        // Duplicates and missing fields.
        {R"({"limit": 1, "limit": 2})", "duplicate field `limit` at line 1 column 20"},
        {R"({"timezone": null, "timezone": "UTC"})", "duplicate field `timezone` at line 1 column 29"},
        {R"({"order": [{"id": "a", "desc": true, "id": "b"}]})", "duplicate field `id` at line 1 column 41"},
        {R"({"time_dimensions": [{"granularity": "day"}]})", "missing field `dimension` at line 1 column 43"},
        {R"({"order": [{"desc": true}]})", "missing field `id` at line 1 column 25"},
        {"{\"time_dimensions\": [{\n  \"granularity\": \"day\"\n}]}", "missing field `dimension` at line 3 column 1"},
        // Operators.
        {R"({"filters": [{"member": "a.x", "operator": "Equals"}]})", unknown_equals},
        {R"({"filters": [{"operator": {"nope": null}}]})", unknown_nope},
        {R"({"filters": [{"operator": {"equals": 1}}]})", "invalid type: integer `1`, expected unit at line 1 column 38"},
        {R"({"filters": [{"operator": {}}]})", "invalid value: map, expected map with a single key at line 1 column 26"},
        {R"({"filters": [{"operator": {"equals": null, "gt": null}}]})",
         "invalid value: map, expected map with a single key at line 1 column 47"},
        {R"({"filters": [{"operator": 5}]})",
         "invalid type: integer `5`, expected enum FilterOperator at line 1 column 27"},
        // Positional records.
        {"[]", "invalid length 0, expected struct QueryRequest with 13 elements at line 1 column 2"},
        {"[[], [], [], [], [], []]", "invalid length 6, expected struct QueryRequest with 13 elements at line 1 column 24"},
        {R"([[], [], [], [], [], [], null, null, null, false, [], null, {}, 1])",
         "trailing characters at line 1 column 65"},
        {R"({"order": [[]]})", "invalid length 0, expected struct OrderBy with 2 elements at line 1 column 13"},
        {R"({"order": [["a", true, 1]]})", "trailing characters at line 1 column 24"},
        {R"({"time_dimensions": [["o.d"]]})",
         "invalid length 1, expected struct TimeDimensionQuery with 3 elements at line 1 column 28"},
        {R"({"filters": [["a.x", "equals"]]})",
         "invalid length 2, expected struct QueryFilter with 5 elements at line 1 column 30"},
        {R"({"filters": [["a.x", "equals", [1]]]})", "invalid type: integer `1`, expected a string at line 1 column 33"},
        // Positions on later lines.
        {"{\n  \"limit\": -1\n}", "invalid value: integer `-1`, expected u64 at line 2 column 13"},
        {"{\"measures\":\n  [\"a\",\n   2]}", "invalid type: integer `2`, expected a string at line 3 column 4"},
    };
    for (const auto& c : cases) {
        auto request = read_query_json(c.text);
        ASSERT_FALSE(request.has_value()) << c.text;
        EXPECT_EQ(request.error(), c.message) << c.text;
    }
}

// The first problem in document order is the one reported.
TEST(QueryReaderTest, ReportsTheFirstProblem) {
    auto request = read_query_json(R"({"limit": -1, "measures": null, "limit": 2})");
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "invalid value: integer `-1`, expected u64 at line 1 column 12");
    request = read_query_json(R"({"limit": 1, "measures": null, "limit": 2})");
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "invalid type: null, expected a sequence at line 1 column 29");
}

TEST(QueryReaderTest, FilterGroupsNestAsDeepAsTheReaderAllows) {
    // Each level of grouping costs an object and an array.
    auto nested = [](int groups) {
        std::string text = R"({"filters": [)";
        for (int i = 0; i < groups; ++i) text += R"({"or": [)";
        text += R"({"member": "a.x", "operator": "set"})";
        for (int i = 0; i < groups; ++i) text += "]}";
        return text + "]}";
    };
    auto deep = read_query_json(nested(62));
    ASSERT_TRUE(deep.has_value()) << deep.error();
    const QueryFilter* filter = &deep->filters.at(0);
    for (int i = 0; i < 62; ++i) filter = &filter->or_filters->at(0);
    EXPECT_EQ(filter->member, "a.x");
    auto too_deep = read_query_json(nested(63));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded at line 1 column ")) << too_deep.error();
}

// Documents read from YAML: scalars arrive typed, strings in any style, and messages
// point at the start of the offending node.
TextResult<QueryRequest> request_from_yaml(std::string_view text) {
    auto document = read_yaml_document(text);
    if (!document) return std::unexpected("YAML: " + document.error());
    return read_query_request(document->root());
}

TEST(QueryReaderTest, ReadsASavedQueryMappingFromYaml) {
    auto request = request_from_yaml(
        "name: revenue\n"
        "steps: [{name: a}]\n"
        "1: x\n"
        "measures: [orders.total]\n"
        "limit: 5\n"
        "timezone: ~\n"
        "filters:\n"
        "  - {member: orders.status, operator: notEquals, values: [void]}\n"
        "motif_params: {window: 3}\n");
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(render(*request),
              "measures=[orders.total] filters=[{member=orders.status op=notEquals values=[void]}] limit=5 "
              "motif_params={window:3}");
}

TEST(QueryReaderTest, YamlMessagesPointAtTheNodeStart) {
    const struct {
        const char* yaml;
        const char* message;
    } cases[] = {
        {"x: 0\nmeasures: 5\n", "invalid type: integer `5`, expected a sequence at line 2 column 11"},
        {"x: 0\nlimit: -1\n", "invalid value: integer `-1`, expected u64 at line 2 column 8"},
        {"x: 0\nlimit: 1\nlimit: 2\n", "duplicate field `limit` at line 3 column 1"},
        {"order:\n  - desc: false\n", "missing field `id` at line 2 column 5"},
        {"filters:\n  - {operator: 5}\n", "invalid type: integer `5`, expected enum FilterOperator at line 2 column 16"},
        {"motif_params:\n  7: 1\n", "invalid type: integer `7`, expected a string at line 2 column 3"},
        {"- []\n", "invalid length 1, expected struct QueryRequest with 13 elements at line 1 column 1"},
        {"revenue\n", "invalid type: string \"revenue\", expected struct QueryRequest at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto request = request_from_yaml(c.yaml);
        ASSERT_FALSE(request.has_value()) << c.message;
        EXPECT_EQ(request.error(), c.message);
    }
}

}  // namespace
}  // namespace tessera
