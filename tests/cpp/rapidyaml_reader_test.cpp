/*
 * Compares two ways of reading YAML text into a Document: the fast rapidyaml reader, which may
 * decline a text, and the libyaml reader, which serves as the reference. Both tests send their
 * texts through read_both, which runs libyaml only on what rapidyaml accepted and describes how
 * the two documents differ. One test takes a table of short texts, each with the expected choice
 * between reading and declining; the other takes the YAML files found under two folders of the
 * repository and expects rapidyaml to read them all.
 */
#include "model/readers/rapidyaml_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/readers/yaml_document.h"
#include "same_nodes.h"

namespace tessera {
namespace {

// An empty difference means agreement only when read is true. For a declined text no comparison
// was made, so callers check both fields.
struct Outcome {
    bool read = false;       // rapidyaml read the text
    std::string difference;  // from libyaml's document, when it did
};

Outcome read_both(const std::string& text) {
    Document fast;
    Outcome outcome;
    outcome.read = read_yaml_with_rapidyaml(text, fast) == FastRead::Read;
    // Declining is a valid result, so the difference stays empty and the caller judges only the
    // flag.
    if (!outcome.read) return outcome;
    EXPECT_FALSE(fast.has_marks());
    Document exact;
    auto read = read_yaml_document(text, exact);
    // Accepting a text that libyaml refuses counts as a difference too: the string is then
    // non-empty, and the failed check shows libyaml's error.
    outcome.difference = read ? node_difference(fast, exact) : "libyaml refuses it: " + read.error();
    return outcome;
}

struct Case {
    std::string text;
    bool read;  // rapidyaml reads it (else it declines)
};

// What models are written with is read by rapidyaml, as libyaml reads it; what libyaml refuses or
// may read otherwise is declined (and read by libyaml).
TEST(RapidyamlReaderTest, ReadsAsLibyamlOrDeclines) {
    // False marks a declined text, not necessarily bad YAML: `a: 1` followed by `...` is well
    // formed. The case with a zero byte passes its length, 10, because a string built from the
    // bare literal would stop after `a: 1`. The byte order mark is a literal of its own, since the
    // `a` after it would otherwise be taken as one more hex digit of the escape before it.
    const std::vector<Case> cases = {
        // Block and flow collections, nested and empty.
        {"name: orders\ntable: a.b\n", true},
        {"a:\n  b:\n    c: 1\n  d: [1, 2, {e: f}]\n", true},
        {"- a\n- - b\n  - c\n- {x: 1, y: [ ]}\n", true},
        {"a:\n- 1\n- 2\nb: {}\nc: []\n", true},
        {"[a, [b, [c]], {d: e}]\n", true},
        {"{a: 1, b: 2,}\n", true},
        {"- [a, b]: c\n", false},
        {"[a: b, c: d]\n", true},
        {"{a, b: c}\n", false},
        // Scalars of every style, and how they resolve.
        {"a: 1\nb: -2\nc: 1.5\nd: .inf\ne: 0x1F\nf: 0o17\ng: true\nh: Null\ni: ~\nj:\nk: '1'\nl: \"1\"\n", true},
        {"a: 12345678901234567890123\nb: 1e400\nc: -0\nd: +5\ne: 1_000\n", true},
        {"a: 'it''s'\nb: \"tab\\tnew\\nline \\u00e9 \\x41 \\\\ \\\" \\/ \\0 \\L\"\n", true},
        {"a: \"unknown \\q escape\"\n", false},
        {"a: |\n  line 1\n   indented\n\n  line 3\nb: >\n  folded\n  text\n\n  para\nc: x\n", true},
        {"a: |-\n  strip\n\nb: |+\n  keep\n", true},
        {"c: >2\n    more\n", false},
        {"x: |1+\n    \n\n", false},
        {"a: |\n\n\n  after blank lines\n", true},
        {"a: | #-\n  comment after the indicator\n", false},
        {"a: | ->\n  i\n", false},
        {"a: | >\n  i\n", false},
        {"x: | - |\n  t\n", false},
        {"[k: . #]\n", false},
        {"- |\n  entry\n- &x >-\n  anchored\n", false},
        {"a: >-\n  one\n\n\n  two\n", true},
        {"a: plain text\n  continued on\n  more lines\nb: 2\n", true},
        {"a: \"double\n  across lines\"\nb: 'single\n\n  para'\n", true},
        {"a: b#c\nd: e # comment\n# full line\nf: 'g' #h\n", true},
        {"a: -\n", false},
        {"b: ?x\n", true},
        {"c: -1-\n", true},
        {"d: :e\n", true},
        {"e: a:b\n", true},
        {"f: [a:b]\n", false},
        {"a: ? \n", false},
        {"`a: 1\n", false},
        {"a: @b\n", false},
        {"a: \"`quoted`\"\nb: x`y`\n", true},
        {"a: 'x' y\n", false},
        {"expr: \"{{ f0_m0 }} / NULLIF({{ f0_m1 }}, 0)\"\nsql: SELECT * FROM t WHERE a = 'x'\n", true},
        {"a: caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\n\xc3\xa9: v\n", true},
        // Anchors and aliases: libyaml's (rapidyaml reads past the text after some anchors).
        {"base: &b {type: string}\ncopy: *b\nlist: [&s one, *s, *s]\n", false},
        {"a: &x\n  b: 1\nc: *x\n", false},
        {"&li \"\n\":\n", false},
        {"description: R&D\n", false},
        {"- &r -\n", false},
        {"a: *missing\n", false},
        {"&a [*a]\n", false},
        {"a: &a.b 1\nb: *a.b\n", false},
        {"&k a: 1\n", false},
        {"*k : 1\n", false},
        // Documents.
        {"", false},
        {"# only a comment\n", false},
        {"---\na: 1\n", false},
        {"a: 1\n...\n", false},
        {"a: 1\n---\nb: 2\n", false},
        {"%YAML 1.2\n---\na: 1\n", false},
        // What libyaml refuses or reads otherwise.
        {"a: !!str 5\n", false},
        {"a: !custom x\n", false},
        // "!=" starts a tag at the start of a node; inside a scalar it is text.
        {" !=\"v[0]\n\":\n", false},
        {"a: !=x\n", false},
        {"- != x\n", false},
        {"[a, != b]\n", false},
        {"sql: status != 'x'\nb: [a != b, c]\n", true},
        {"a:\tb\n", false},
        {"a: 1\r\nb: 2\r\n", false},
        {"\xef\xbb\xbf" "a: 1\n", false},
        {"a: x\xc2\x85y\n", false},
        {"a: x\xe2\x80\xa8y\n", false},
        {"a: \x01\n", false},
        {"a: \xff\n", false},
        {"a: \xc0\xaf\n", false},
        {"a: \xed\xa0\x80\n", false},
        {std::string("a: 1\0b: 2\n", 10), false},
        {std::string(1200, 'k') + ": v\n", false},
        {"\"" + std::string(300, 'k') + "\": v\n", true},
        {"k" + std::string(1100, ' ') + ": v\n", false},
        {"\"a\n b\": c\n", false},
        {"a: b\n  c: d\n", false},
        {"a: [1, 2\n", false},
        {"a: 1\nb\n", false},
        {"- a\nb: c\n", false},
        {std::string(200, '[') + std::string(200, ']'), false},
    };
    // EXPECT lets the loop go on after a failure, so one run reports all failing texts, each
    // printed beside its check.
    for (const Case& c : cases) {
        Outcome outcome = read_both(c.text);
        EXPECT_EQ(outcome.read, c.read) << c.text;
        EXPECT_EQ(outcome.difference, "") << c.text;
    }
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode hands the bytes to the readers unchanged, line ends included. A file that can't
    // be opened gives an empty string, which rapidyaml declines, so the caller's check on read
    // fails and prints the path.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every model file of the tests and the examples reads the same with rapidyaml.
TEST(RapidyamlReaderTest, ModelFilesReadAsWithLibyaml) {
    // Three steps up from tests/cpp/rapidyaml_reader_test.cpp: the folder cpp, then tests, then
    // the root. If the compiler was given a relative path, the test must run from a folder where
    // that path resolves.
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::size_t files = 0;
    for (const char* folder : {"tests/fixtures", "examples"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".yml" && extension != ".yaml") continue;
            ++files;
            Outcome outcome = read_both(read_file(entry.path()));
            EXPECT_TRUE(outcome.read) << entry.path();
            EXPECT_EQ(outcome.difference, "") << entry.path();
        }
    }
    // Guards against a test that passes because it compared nothing, for instance after the files
    // were moved: at least 51 must have been found.
    EXPECT_GT(files, 50u);
}

}  // namespace
}  // namespace tessera
