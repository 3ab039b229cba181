#include "model/readers/yaml_document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <deque>
#include <string>
#include <vector>

namespace tessera {
namespace {

// The value node of a one-key mapping written as "v: {scalar}".
// Kept until the end of the tests (nodes view their document's texts).
const Node& scalar_value(const std::string& scalar) {
    static std::deque<Document> documents;
    static const Node empty;
    auto doc = read_yaml_document("v: " + scalar + "\n");
    EXPECT_TRUE(doc.has_value()) << scalar << ": " << (doc ? "" : doc.error());
    if (!doc || doc->root().entries().size() != 1) return empty;
    documents.push_back(std::move(*doc));
    return documents.back().root().entries()[0].value;
}

struct ResolutionCase {
    std::string scalar;
    NodeKind kind;
    std::string text;  // String: the value; other kinds: the text as written
};

TEST(YamlDocumentTest, PlainScalarsResolveByTheCoreSchema) {
    const std::vector<ResolutionCase> cases = {
        {"~", NodeKind::Null, "~"},
        {"null", NodeKind::Null, "null"},
        {"Null", NodeKind::Null, "Null"},
        {"NULL", NodeKind::Null, "NULL"},
        {"", NodeKind::Null, ""},
        {"nULL", NodeKind::String, "nULL"},
        {"true", NodeKind::Bool, "true"},
        {"True", NodeKind::Bool, "True"},
        {"TRUE", NodeKind::Bool, "TRUE"},
        {"false", NodeKind::Bool, "false"},
        {"False", NodeKind::Bool, "False"},
        {"FALSE", NodeKind::Bool, "FALSE"},
        {"tRUE", NodeKind::String, "tRUE"},
        {"yes", NodeKind::String, "yes"},
        {"on", NodeKind::String, "on"},
        {"0", NodeKind::UInt, "0"},
        {"42", NodeKind::UInt, "42"},
        {"+42", NodeKind::UInt, "+42"},
        {"012", NodeKind::UInt, "012"},
        {"-42", NodeKind::Int, "-42"},
        {"0o17", NodeKind::UInt, "0o17"},
        {"0x1F", NodeKind::UInt, "0x1F"},
        {"0o8", NodeKind::String, "0o8"},
        {"0xG", NodeKind::String, "0xG"},
        {"0b101", NodeKind::String, "0b101"},
        {"0x", NodeKind::String, "0x"},
        {"-0x1", NodeKind::String, "-0x1"},
        {"1_000", NodeKind::String, "1_000"},
        {"18446744073709551615", NodeKind::UInt, "18446744073709551615"},
        {"-9223372036854775808", NodeKind::Int, "-9223372036854775808"},
        {"18446744073709551616", NodeKind::Float, "18446744073709551616"},
        {"-9223372036854775809", NodeKind::Float, "-9223372036854775809"},
        {"0x10000000000000000", NodeKind::String, "0x10000000000000000"},
        {"1.5", NodeKind::Float, "1.5"},
        {"-.5", NodeKind::Float, "-.5"},
        {"1.", NodeKind::Float, "1."},
        {"1e3", NodeKind::Float, "1e3"},
        {"+1.5E-2", NodeKind::Float, "+1.5E-2"},
        {".inf", NodeKind::Float, ".inf"},
        {"-.Inf", NodeKind::Float, "-.Inf"},
        {"+.INF", NodeKind::Float, "+.INF"},
        {".nan", NodeKind::Float, ".nan"},
        {".NaN", NodeKind::Float, ".NaN"},
        {".NAN", NodeKind::Float, ".NAN"},
        {".Nan", NodeKind::String, ".Nan"},
        {"-.nan", NodeKind::String, "-.nan"},
        {".", NodeKind::String, "."},
        {"e3", NodeKind::String, "e3"},
        {"1e", NodeKind::String, "1e"},
        {"1.2.3", NodeKind::String, "1.2.3"},
        {"2024-01-01", NodeKind::String, "2024-01-01"},
        {"hello world", NodeKind::String, "hello world"},
        {"'1'", NodeKind::String, "1"},
        {"\"true\"", NodeKind::String, "true"},
        {"'~'", NodeKind::String, "~"},
        {"\"\"", NodeKind::String, ""},
        {"!!str 1", NodeKind::String, "1"},
        {"!!str", NodeKind::String, ""},
        {"! 12", NodeKind::String, "12"},
    };
    for (const ResolutionCase& c : cases) {
        const Node& node = scalar_value(c.scalar);
        EXPECT_EQ(node.kind, c.kind) << c.scalar;
        EXPECT_EQ(node.text, c.text) << c.scalar;
    }
}

TEST(YamlDocumentTest, NumbersKeepTheirValues) {
    EXPECT_EQ(scalar_value("-42").integer, -42);
    EXPECT_EQ(scalar_value("+42").unsigned_integer, 42u);
    EXPECT_EQ(scalar_value("0o17").unsigned_integer, 15u);
    EXPECT_EQ(scalar_value("0x1F").unsigned_integer, 31u);
    EXPECT_EQ(scalar_value("18446744073709551615").unsigned_integer, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(scalar_value("-9223372036854775808").integer, std::numeric_limits<std::int64_t>::min());
    EXPECT_DOUBLE_EQ(scalar_value("18446744073709551616").floating, 18446744073709551616.0);
    EXPECT_DOUBLE_EQ(scalar_value("-.5").floating, -0.5);
    EXPECT_DOUBLE_EQ(scalar_value("1e3").floating, 1000.0);
    EXPECT_DOUBLE_EQ(scalar_value("+1.5E-2").floating, 0.015);
    EXPECT_EQ(scalar_value("-.Inf").floating, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(scalar_value("1e400").floating, std::numeric_limits<double>::infinity());
    EXPECT_EQ(scalar_value("-1e400").floating, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(scalar_value("1e-400").floating, 0.0);
    EXPECT_TRUE(std::isnan(scalar_value(".nan").floating));
    EXPECT_TRUE(scalar_value("True").boolean);
    EXPECT_FALSE(scalar_value("FALSE").boolean);
}

TEST(YamlDocumentTest, ScalarStylesAndTagsAreKept) {
    auto doc =
        read_yaml_document("a: plain\nb: 'single'\nc: \"double\"\nd: |\n  literal\ne: >\n  folded\nf: !!str 5\n");
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->root().entries().size(), 6u);
    const std::vector<ScalarStyle> styles = {ScalarStyle::Plain,   ScalarStyle::SingleQuoted, ScalarStyle::DoubleQuoted,
                                             ScalarStyle::Literal, ScalarStyle::Folded,       ScalarStyle::Plain};
    for (std::size_t i = 0; i < styles.size(); ++i) EXPECT_EQ(doc->root().entries()[i].value.style, styles[i]) << i;
    EXPECT_EQ(doc->root().entries()[3].value.text, "literal\n");
    EXPECT_EQ(doc->root().entries()[4].value.text, "folded\n");
    // `!!str` keeps a plain scalar a string.
    EXPECT_EQ(doc->root().entries()[5].value.kind, NodeKind::String);
    EXPECT_EQ(doc->root().entries()[5].value.text, "5");
}

TEST(YamlDocumentTest, NodesCarryOneBasedMarks) {
    auto doc = read_yaml_document("name: orders\ndimensions:\n  - name: id\n    expr: \"id\"\n");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->root().mark.line, 1u);
    EXPECT_EQ(doc->root().mark.column, 1u);
    const Node& list = doc->root().entries()[1].value;
    ASSERT_TRUE(list.is_sequence());
    const Node& item = list.items()[0];
    EXPECT_EQ(item.mark.line, 3u);
    EXPECT_EQ(item.mark.column, 5u);
    auto [key, value] = item.entries()[1];
    EXPECT_EQ(key.mark.line, 4u);
    EXPECT_EQ(key.mark.column, 5u);
    EXPECT_EQ(value.mark.column, 11u);
    EXPECT_EQ(value.end_mark.column, 15u);
}

TEST(YamlDocumentTest, MappingsKeepDocumentOrderAndRepeatedKeys) {
    auto doc = read_yaml_document("b: 1\na: 2\nb: 3\n");
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->root().entries().size(), 3u);
    EXPECT_EQ(doc->root().entries()[0].key.text, "b");
    EXPECT_EQ(doc->root().entries()[1].key.text, "a");
    EXPECT_EQ(doc->root().entries()[2].value.unsigned_integer, 3u);
}

struct ErrorCase {
    std::string text;
    std::string message;
};

TEST(YamlDocumentTest, DocumentCountErrors) {
    const std::vector<ErrorCase> cases = {
        {"", "EOF while parsing a value"},
        {"# only a comment\n", "EOF while parsing a value"},
        {"\n\n   \n", "EOF while parsing a value"},
        {"a: 1\n---\nb: 2\n", "deserializing from YAML containing more than one document is not supported"},
        {"--- 1\n--- 2\n", "deserializing from YAML containing more than one document is not supported"},
        {"a: 1\n...\n---\n[\n", "deserializing from YAML containing more than one document is not supported"},
    };
    for (const ErrorCase& c : cases) {
        auto doc = read_yaml_document(c.text);
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(doc.error(), c.message) << c.text;
    }
}

TEST(YamlDocumentTest, ExplicitEmptyDocumentIsNull) {
    for (const char* text : {"---\n", "--- ~\n", "# comment\n---\n"}) {
        auto doc = read_yaml_document(text);
        ASSERT_TRUE(doc) << text;
        EXPECT_TRUE(doc->root().is_null()) << text;
    }
}

TEST(YamlDocumentTest, SyntaxErrorsCarryLibyamlProblemAndPosition) {
    const std::vector<ErrorCase> cases = {
        {"a: [1, 2\n",
         "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 4"},
        {"a: b\n  c: d\n", "mapping values are not allowed in this context at line 2 column 4"},
        {"a:\n\t- b\n",
         "found character that cannot start any token at line 2 column 1, while scanning for the next token at line 2 "
         "column 1"},
        {"a: \"unterminated\n",
         "found unexpected end of stream at line 2 column 1, while scanning a quoted scalar at line 1 column 4"},
        {"a: 1\nb\n", "could not find expected ':' at line 3 column 1, while scanning a simple key at line 2 column 1"},
        {"a: \x01\n", "control characters are not allowed at position 3"},
    };
    for (const ErrorCase& c : cases) {
        auto doc = read_yaml_document(c.text);
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(doc.error(), c.message) << c.text;
    }
}

TEST(YamlDocumentTest, AliasesExpandToCopiesOfTheirAnchor) {
    auto doc = read_yaml_document("base: &b {type: string, expr: x}\ncopy: *b\nlist: [&s one, *s, *s]\n");
    ASSERT_TRUE(doc) << doc.error();
    const Node& copy = doc->root().entries()[1].value;
    ASSERT_TRUE(copy.is_mapping());
    EXPECT_EQ(copy.entries()[1].value.text, "x");
    const Node& list = doc->root().entries()[2].value;
    ASSERT_EQ(list.items().size(), 3u);
    EXPECT_EQ(list.items()[2].text, "one");
}

TEST(YamlDocumentTest, AliasFaultsAreErrors) {
    const std::vector<ErrorCase> cases = {
        {"a: *missing\n", "unknown anchor at line 1 column 4"},
        {"&a [*a]\n", "recursion limit exceeded at line 1 column 5"},
        {"a: &m {b: *m}\n", "recursion limit exceeded at line 1 column 11"},
    };
    for (const ErrorCase& c : cases) {
        auto doc = read_yaml_document(c.text);
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(doc.error(), c.message) << c.text;
    }
}

// The "billion laughs" pattern: each level holds ten aliases of the level before it.
std::string alias_bomb(int levels) {
    std::string text =
        "l0: &l0 [\"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\"]\n";
    for (int level = 1; level <= levels; ++level) {
        text += fmt::format("l{0}: &l{0} [", level);
        for (int i = 0; i < 10; ++i) text += fmt::format("{}*l{}", i ? ", " : "", level - 1);
        text += "]\n";
    }
    return text;
}

TEST(YamlDocumentTest, AliasBombEndsWithRepetitionLimit) {
    for (int levels : {9, 10}) {
        auto doc = read_yaml_document(alias_bomb(levels));
        ASSERT_FALSE(doc);
        EXPECT_TRUE(doc.error().starts_with("repetition limit exceeded at line ")) << doc.error();
    }
    // Long texts count by their length: a large scalar repeated by aliases hits the limit too.
    std::string wide = "a: &x \"" + std::string(100000, 'x') + "\"\nb: [";
    for (int i = 0; i < 2000; ++i) wide += i ? ", *x" : "*x";
    auto repeated = read_yaml_document(wide + "]\n");
    ASSERT_FALSE(repeated);
    EXPECT_TRUE(repeated.error().starts_with("repetition limit exceeded at line 2 ")) << repeated.error();
    // A few levels stay well inside the budget.
    auto small = read_yaml_document(alias_bomb(2));
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->root().entries()[2].value.items().size(), 10u);
    EXPECT_EQ(small->root().entries()[2].value.items()[9].items().size(), 10u);
}

TEST(YamlDocumentTest, NestingIsLimited) {
    auto deep = read_yaml_document(std::string(100000, '['));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");

    auto deep_block = std::string();
    for (int i = 0; i < 200; ++i) deep_block += std::string(i * 2, ' ') + "k:\n";
    auto block = read_yaml_document(deep_block);
    ASSERT_FALSE(block);
    EXPECT_TRUE(block.error().starts_with("recursion limit exceeded at line 129 ")) << block.error();

    auto limit = read_yaml_document(std::string(kMaxYamlDepth, '[') + std::string(kMaxYamlDepth, ']'));
    EXPECT_TRUE(limit) << limit.error();
    auto over = read_yaml_document(std::string(kMaxYamlDepth + 1, '[') + std::string(kMaxYamlDepth + 1, ']'));
    EXPECT_FALSE(over);
}

TEST(YamlDocumentTest, AliasesCannotNestPastTheLimit) {
    // An anchor 100 levels deep copied 100 levels down would be 200 levels deep.
    std::string text = "a: &deep " + std::string(100, '[') + std::string(100, ']') + "\nb: " + std::string(99, '[') +
                       "*deep" + std::string(99, ']') + "\n";
    auto doc = read_yaml_document(text);
    ASSERT_FALSE(doc);
    EXPECT_TRUE(doc.error().starts_with("recursion limit exceeded at line 2 ")) << doc.error();
}

// libyaml reads its input in fills of a 16 KiB raw buffer: whatever the length, every character
// reads whole, including those that straddle two fills, and a UTF-16 text (three decoded bytes
// for two raw ones at most) fits the decoded buffer; an error's position counts bytes of the text.
TEST(YamlDocumentTest, TextsOfAnyLengthReadWhole) {
    const std::vector<std::string> characters = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e"};
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < 80; ++n) lengths.push_back(n);
    for (std::size_t n = 16370; n < 16400; ++n) lengths.push_back(n);
    lengths.push_back(50000);
    for (const std::string& character : characters) {
        for (std::size_t length : lengths) {
            std::string value(length, 'a');
            for (int i = 0; i < 12; ++i) value += character;
            auto doc = read_yaml_document("v: " + value + "\n");
            ASSERT_TRUE(doc) << length << ": " << doc.error();
            EXPECT_EQ(doc->root().entries()[0].value.text, value) << length;
            auto error = read_yaml_document("v: " + value + "\x01");
            ASSERT_FALSE(error);
            EXPECT_EQ(error.error(), fmt::format("control characters are not allowed at position {}", 3 + value.size()));
        }
    }
    // "v: €€…" in UTF-16LE with its byte order mark; € decodes to three bytes.
    for (std::size_t count : {10, 40, 5000, 9000, 30000}) {
        std::string text = "\xff\xfe";
        for (char c : std::string("v: ")) text += {c, '\0'};
        for (std::size_t i = 0; i < count; ++i) text += "\xac\x20";
        auto doc = read_yaml_document(text);
        ASSERT_TRUE(doc) << count << ": " << doc.error();
        std::string expected;
        for (std::size_t i = 0; i < count; ++i) expected += "\xe2\x82\xac";
        EXPECT_EQ(doc->root().entries()[0].value.text, expected) << count;
    }
}

}  // namespace
}  // namespace tessera
