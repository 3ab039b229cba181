#include "base/name_placeholders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/regex.h"

namespace tessera {
namespace {

using Form = NamePlaceholders::Form;

// "start-end g1=[a,b) g2=[c,d)" for every match.
std::vector<std::string> describe(const std::vector<RegexMatch>& matches) {
    std::vector<std::string> out;
    for (const RegexMatch& m : matches) {
        std::string text = std::to_string(m.start) + "-" + std::to_string(m.end);
        for (std::size_t g = 0; g < m.groups.size(); ++g)
            text += " g" + std::to_string(g) + "=[" + std::to_string(m.groups[g].first) + "," +
                    std::to_string(m.groups[g].second) + ")";
        out.push_back(text);
    }
    return out;
}

void expect_same_as_the_pattern(Form form, const std::string& subject) {
    static const Regex name(R"(\{\{\s*(\w+)\s*\}\})");
    static const Regex qualified(R"(\{\{\s*(\w+)\.(\w+)\s*\}\})");
    const NamePlaceholders scanner(form);
    const Regex& pattern = form == Form::Name ? name : qualified;
    EXPECT_EQ(describe(scanner.find_all(subject)), describe(pattern.find_all(subject))) << subject;
    EXPECT_EQ(scanner.search(subject), pattern.search(subject)) << subject;
}

TEST(NamePlaceholdersTest, TemplatesFindWhatThePatternsFind) {
    const std::string subjects[] = {
        "",
        "SUM(amount)",
        "{{ amount }} + {{amount}} + {{\tamount\n}}",
        "{{ orders.amount }} / {{ orders . amount }} / {{orders.amount}}",
        "{{{ a }}} {{ {{ b }} }}",
        "{{ a b }} {{ }} {{a}",
        "{{ a.b.c }} {{ .b }} {{ a. }} {{ a.b }}",
        "{{ TABLE }}.id = {{ variables.x }}",
        "{{ caf\xc3\xa9 }} {{ a\xc2\xa0}} {{ \xe2\x80\x83 b }}",  // not ASCII: the patterns decide
    };
    for (const std::string& subject : subjects) {
        expect_same_as_the_pattern(Form::Name, subject);
        expect_same_as_the_pattern(Form::Qualified, subject);
    }
}

TEST(NamePlaceholdersTest, RandomSubjectsFindWhatThePatternsFind) {
    const std::vector<std::string> pieces = {"{{", "}}", "{", "}", " ", "\t", "a", "Z", "0", "_", ".", "-", "x.y",
                                             "\xc3\xa9", "\xc2\xa0", "\xe2\x80\x83"};
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string subject;
        const std::size_t length = random() % 16;
        for (std::size_t i = 0; i < length; ++i) subject += pieces[random() % pieces.size()];
        expect_same_as_the_pattern(Form::Name, subject);
        expect_same_as_the_pattern(Form::Qualified, subject);
    }
}

}  // namespace
}  // namespace tessera
