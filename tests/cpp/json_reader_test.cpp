#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <deque>
#include <string>

namespace tessera {
namespace {

// The root of the document, which lives until the end of the tests (nodes view its texts).
const Node& read_ok(std::string_view text) {
    static std::deque<Document> documents;
    auto document = read_json(text);
    EXPECT_TRUE(document.has_value()) << text << ": " << (document ? "" : document.error());
    documents.push_back(document ? std::move(*document) : Document{});
    if (documents.back().empty()) documents.back().nodes().emplace_back();
    return documents.back().root();
}

std::string read_error(std::string_view text) {
    auto node = read_json(text);
    EXPECT_FALSE(node.has_value()) << text;
    return node ? std::string() : node.error();
}

TEST(JsonReaderTest, ScalarsGetTheirKindAndValue) {
    struct Case {
        const char* text;
        NodeKind kind;
        std::uint64_t unsigned_integer = 0;
        std::int64_t integer = 0;
        double floating = 0.0;
    };
    const Case cases[] = {
        {"0", NodeKind::UInt, 0},
        {"42", NodeKind::UInt, 42},
        {"18446744073709551615", NodeKind::UInt, std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", NodeKind::Float, 0, 0, 18446744073709551616.0},
        {"-1", NodeKind::Int, 0, -1},
        {"-9223372036854775808", NodeKind::Int, 0, std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", NodeKind::Float, 0, 0, -9223372036854775809.0},
        {"1.5", NodeKind::Float, 0, 0, 1.5},
        {"-0.25", NodeKind::Float, 0, 0, -0.25},
        {"1e2", NodeKind::Float, 0, 0, 100.0},
        {"1E+2", NodeKind::Float, 0, 0, 100.0},
        {"25e-1", NodeKind::Float, 0, 0, 2.5},
        {"10.0", NodeKind::Float, 0, 0, 10.0},
        {"5e-324", NodeKind::Float, 0, 0, 5e-324},
        {"1e-400", NodeKind::Float, 0, 0, 0.0},
        {"0e999999999999999999999", NodeKind::Float, 0, 0, 0.0},
        {" \t\r\n7\n", NodeKind::UInt, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Node& node = read_ok(c.text);
        ASSERT_EQ(node.kind, c.kind);
        // One value per kind.
        if (c.kind == NodeKind::UInt) {
            EXPECT_EQ(node.unsigned_integer, c.unsigned_integer);
        }
        if (c.kind == NodeKind::Int) {
            EXPECT_EQ(node.integer, c.integer);
        }
        if (c.kind == NodeKind::Float) {
            EXPECT_EQ(node.floating, c.floating);
        }
    }
}

TEST(JsonReaderTest, NegativeZeroIsAFloat) {
    const Node& node = read_ok("-0");
    EXPECT_EQ(node.kind, NodeKind::Float);
    EXPECT_TRUE(std::signbit(node.floating));
    EXPECT_EQ(node.text, "-0");
}

TEST(JsonReaderTest, LiteralsKeepTheirText) {
    EXPECT_EQ(read_ok("null").kind, NodeKind::Null);
    const Node& yes = read_ok("true");
    EXPECT_EQ(yes.kind, NodeKind::Bool);
    EXPECT_TRUE(yes.boolean);
    const Node& no = read_ok("false");
    EXPECT_EQ(no.kind, NodeKind::Bool);
    EXPECT_FALSE(no.boolean);
    EXPECT_EQ(read_ok("1.50e1").text, "1.50e1");
}

TEST(JsonReaderTest, StringsDecodeEscapes) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {R"("a\u0062c")", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Node& node = read_ok(c.text);
        EXPECT_EQ(node.kind, NodeKind::String);
        EXPECT_EQ(node.style, ScalarStyle::DoubleQuoted);
        EXPECT_EQ(node.text, c.expected);
    }
}

TEST(JsonReaderTest, ObjectsKeepEveryEntryInOrder) {
    const Node& node = read_ok(R"({"b": 1, "a": [true, null], "b": {"x": "y"}})");
    ASSERT_EQ(node.kind, NodeKind::Mapping);
    ASSERT_EQ(node.entries().size(), 3u);
    EXPECT_EQ(node.entries()[0].key.text, "b");
    EXPECT_EQ(node.entries()[0].key.kind, NodeKind::String);
    EXPECT_EQ(node.entries()[0].value.unsigned_integer, 1u);
    EXPECT_EQ(node.entries()[1].key.text, "a");
    ASSERT_EQ(node.entries()[1].value.items().size(), 2u);
    EXPECT_EQ(node.entries()[1].value.items()[1].kind, NodeKind::Null);
    EXPECT_EQ(node.entries()[2].key.text, "b");
    EXPECT_EQ(node.entries()[2].value.entries()[0].value.text, "y");
    EXPECT_TRUE(read_ok("{}").entries().empty());
    EXPECT_TRUE(read_ok(" [ ] ").items().empty());
}

TEST(JsonReaderTest, NodesKnowWhereTheyStartAndEnd) {
    const Node& node = read_ok("{\n  \"key\": [1, \"two\"],\n  \"x\": null\n}");
    auto at = [](const Mark& m) { return std::pair{m.line, m.column}; };
    using P = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(at(node.mark), (P{1, 1}));
    EXPECT_EQ(at(node.end_mark), (P{4, 2}));
    auto [key, list] = node.entries()[0];
    EXPECT_EQ(at(key.mark), (P{2, 3}));
    EXPECT_EQ(at(key.end_mark), (P{2, 8}));
    EXPECT_EQ(at(list.mark), (P{2, 10}));
    EXPECT_EQ(at(list.end_mark), (P{2, 20}));
    EXPECT_EQ(at(list.items()[1].mark), (P{2, 14}));
    EXPECT_EQ(at(list.items()[1].end_mark), (P{2, 19}));
    EXPECT_EQ(at(node.entries()[1].value.mark), (P{3, 8}));
    EXPECT_EQ(at(node.entries()[1].value.end_mark), (P{3, 12}));
}

TEST(JsonReaderTest, SyntaxErrorsNameTheProblemAndWhere) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
        {R"("ab)", "EOF while parsing a string at line 1 column 3"},
        {R"("ab\)", "EOF while parsing a string at line 1 column 4"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({1: 2})", "key must be a string at line 1 column 2"},
        {R"({,})", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[,1]", "expected value at line 1 column 2"},
        {"]", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru e", "expected ident at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1.8e308", "number out of range at line 1 column 8"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12g4")", "invalid escape at line 1 column 6"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800\ud800")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"[]]", "trailing characters at line 1 column 3"},
        {"\"a\"\n\n  \"b\"", "trailing characters at line 3 column 3"},
        {"{\n  \"a\": [1,\n    2 3]\n}", "expected `,` or `]` at line 3 column 7"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(JsonReaderTest, InvalidUtf8InAStringIsRejected) {
    const char* cases[] = {
        "\"\xFF\"",              // never valid
        "\"\xC3\"",              // truncated
        "\"\xC0\xAF\"",          // overlong
        "\"\xED\xA0\x80\"",      // encoded surrogate
        "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
        "\"\xE2\x82\"",          // truncated three-byte form
    };
    for (const char* text : cases) {
        const std::string message = read_error(text);
        const std::string column = std::to_string(std::string_view(text).size());
        EXPECT_EQ(message, "invalid unicode code point at line 1 column " + column) << text;
    }
    EXPECT_EQ(read_error("\xFF"), "expected value at line 1 column 1");
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i) text += R"({"a":)";
    text += "{}";
    text += std::string(depth - 1, '}');
    return text;
}

TEST(JsonReaderTest, NestingStopsAtTheLimit) {
    ASSERT_EQ(kJsonMaxDepth, 127);
    read_ok(nested_arrays(127));
    read_ok(nested_objects(127));
    EXPECT_EQ(read_error(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(read_error(nested_objects(128)), "recursion limit exceeded at line 1 column 636");
    EXPECT_EQ(read_error("[{\"a\":" + nested_arrays(126) + "}]"), "recursion limit exceeded at line 1 column 132");
    read_ok("[{\"a\":" + nested_arrays(125) + "}]");
    // Depth is per path, not a count of containers.
    std::string siblings = "[";
    for (int i = 0; i < 300; ++i) siblings += nested_arrays(100) + ",";
    siblings += "0]";
    EXPECT_EQ(read_ok(siblings).items().size(), 301u);
    EXPECT_EQ(read_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(read_error(std::string(100000, '{')), "key must be a string at line 1 column 2");
}

// Random bytes and random damage to a valid document: every text is either read or
// refused with a positioned message.
TEST(JsonReaderTest, ArbitraryBytesNeverBreakTheReader) {
    const std::string valid =
        R"({"measures": ["a.b", "\u00e9\ud83d\ude00"], "limit": 10, "f": [-1.5e3, true, null, {"k": []}]})";
    const std::string alphabet = "{}[]\":,\\u0123456789abcdefnulltrue-+.eE \n\t\x01\xC3\xA9\xFF";
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: text.insert(at, 1, c); break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text[at] = c;
                    break;
            }
        }
        if (random() % 4 == 0) text.resize(random() % (text.size() + 1));
        auto node = read_json(text);
        if (!node) {
            EXPECT_NE(node.error().find(" at line "), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace tessera
