// The highlighter on the cases in tests/highlight/*.txt, and on input no page
// should hold but some will. A case is a code block and the HTML it becomes:
//
//   -- code: <language> --  the block's text, up to the next header (the
//                           language may be empty)
//   -- html --              what highlight_code appends, exactly
//
// A case of a language this build does not highlight (its grammar was not
// there at configure time) is skipped, so the suite passes without them.

#include "highlight.hpp"
#include "highlight_regex.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Case;

// The text a browser shows for `html`: the spans dropped, the entities read.
// Fails the test on a span left open or closed twice, on other markup and on
// a character left unescaped.
std::string shown_text(std::string_view html) {
    std::string text;
    int open = 0;
    while (!html.empty()) {
        const std::size_t plain = std::min(html.find_first_of("<&\""), html.size());
        text += html.substr(0, plain);
        html.remove_prefix(plain);
        if (html.empty()) {
            break;
        }
        if (html.starts_with("<span class=\"hl-")) {
            html.remove_prefix(html.find('>') + 1);
            ++open;
            continue;
        }
        if (html.starts_with("</span>")) {
            html.remove_prefix(7);
            EXPECT_GT(open--, 0) << "a span closed that was not open";
            continue;
        }
        bool entity = false;
        for (auto [name, c] :
             {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}) {
            if (html.starts_with(name)) {
                text += c;
                html.remove_prefix(std::string_view(name).size());
                entity = true;
                break;
            }
        }
        if (!entity) {
            ADD_FAILURE() << "unescaped at: " << html.substr(0, 40);
            return text;
        }
    }
    EXPECT_EQ(open, 0) << "a span left open";
    return text;
}

class Highlight : public testing::TestWithParam<Case> {};

TEST_P(Highlight, Case) {
    const Case& c = GetParam();
    std::string language, code, html;
    bool has_html = false;
    for (const e2e::Section& s : c.sections) {
        if (s.header.starts_with("code:")) {
            language = s.header.substr(5);
            if (language.starts_with(' ')) {
                language.erase(0, 1);
            }
            code = s.body;
        } else if (s.header == "html") {
            html = s.body;
            has_html = true;
        } else {
            FAIL() << "unknown section " << s.header << " at line " << s.line;
        }
    }
    ASSERT_TRUE(has_html) << "no html section";
    if (!language.empty() && !tarvik::highlights(language) && html.find("<span") != html.npos) {
        GTEST_SKIP() << "no grammar for " << language << " in this build";
    }
    std::string out = "before|";
    tarvik::highlight_code(language, code, out);
    EXPECT_EQ(out, "before|" + html);
    EXPECT_EQ(shown_text(html), code);
}

INSTANTIATE_TEST_SUITE_P(Files, Highlight,
                         testing::ValuesIn(e2e::load_cases(TARVIK_HIGHLIGHT_CASES_DIR)),
                         e2e::case_name);

} // namespace

// Every language on input no grammar expects: the text comes back whole,
// in balanced spans, and in reasonable time (CTest's time-out).
TEST(HighlightHostile, KeepsTheTextWhole) {
    const std::string deep =
        std::string(10000, '(') + std::string(10000, '[') + "{" + std::string(10000, ')');
    std::string long_line(1 << 17, 'x');
    const std::string_view marks = "\"'<>&/*\\#`$";
    for (std::size_t i = 0; i < long_line.size(); i += 7) {
        long_line[i] = marks[i % marks.size()];
    }
    const std::vector<std::string> inputs = {
        deep,
        long_line,
        "\xff\xfe\xc3 bad \xe2\x82 UTF-8 \"\xf0\x9f\x98\" /* \x80",
        std::string("nul \0 inside\n", 14),
        "\"unterminated string\n/* unterminated comment\n<!-- <div attr=\"",
    };
    for (std::string_view language : {"", "c", "cpp", "python", "javascript", "typescript", "rust",
                                      "go", "bash", "json", "html", "css"}) {
        for (const std::string& input : inputs) {
            std::string out;
            tarvik::highlight_code(language, input, out);
            EXPECT_EQ(shown_text(out), input) << language << ", input of " << input.size();
        }
    }
}

// A block too large for the parser to keep its tree whole (an error over
// 65535 tokens, which crashed it) is plain in every language, as soon as it is
// seen.
TEST(HighlightHostile, TooLargeToParseIsPlain) {
    const std::string open(65535, '{');
    std::string escaped;
    tarvik::append_escaped(open, escaped);
    for (std::string_view language : {"c", "cpp", "python", "javascript", "typescript", "rust",
                                      "go", "bash", "json", "html", "css"}) {
        std::string out;
        tarvik::highlight_code(language, open, out);
        EXPECT_EQ(out, escaped) << language;
    }
}

namespace {

// The code blocks of the cases: language, code.
std::vector<std::pair<std::string, std::string>> case_blocks() {
    std::vector<std::pair<std::string, std::string>> blocks;
    for (const Case& c : e2e::load_cases(TARVIK_HIGHLIGHT_CASES_DIR)) {
        for (const e2e::Section& s : c.sections) {
            if (s.header.starts_with("code:")) {
                blocks.emplace_back(s.header.size() > 6 ? s.header.substr(6) : "", s.body);
            }
        }
    }
    return blocks;
}

} // namespace

// Large blocks of real-looking code, each language's cases over and over,
// come out the same, and highlighted, while every core is kept busy by other
// threads: how loaded the machine is never decides how a page looks.
TEST(HighlightThreads, LargeBlocksAlikeUnderLoad) {
    if (e2e::thread_sanitizer) {
        // It runs the parser some ten times slower, and with every core
        // spinning beside the other tests, past what the budget allows for.
        GTEST_SKIP() << "the parser under ThreadSanitizer is far slower than any real build's";
    }
    std::vector<std::pair<std::string, std::string>> large;
    for (const auto& [language, code] : case_blocks()) {
        if (!tarvik::highlights(language)) {
            continue;
        }
        auto same = std::ranges::find(large, language, &std::pair<std::string, std::string>::first);
        if (same == large.end()) {
            same = large.insert(large.end(), {language, ""});
        }
        same->second += code + "\n";
    }
    std::vector<std::string> quiet;
    for (auto& [language, code] : large) {
        for (const std::string part = code; code.size() < 12000;) {
            code += part;
        }
        quiet.emplace_back();
        tarvik::highlight_code(language, code, quiet.back());
        EXPECT_NE(quiet.back().find("<span"), std::string::npos) << language;
    }
    std::atomic<bool> stop = false;
    std::vector<std::jthread> busy;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
        busy.emplace_back([&stop] {
            for (volatile unsigned spin = 0; !stop.load(std::memory_order_relaxed);) {
                spin = spin + 1;
            }
        });
    }
    for (std::size_t i = 0; i < large.size(); ++i) {
        std::string out;
        tarvik::highlight_code(large[i].first, large[i].second, out);
        EXPECT_EQ(out, quiet[i]) << large[i].first;
    }
    stop = true;
}

// Threads that start at once, each with its own scratch, meet in the first
// use of each grammar and share its queries after, half of them getting each
// language ready first as a reading thread does: every one gets what one
// thread alone gets.
TEST(HighlightThreads, GiveWhatOneThreadGives) {
    const std::vector<std::pair<std::string, std::string>> blocks = case_blocks();
    std::vector<std::string> results(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back([&blocks, &result = results[t], prepare = t % 2 == 1] {
                tarvik::HighlightScratch scratch;
                for (int round = 0; round < 3; ++round) {
                    for (const auto& [language, code] : blocks) {
                        if (prepare) {
                            tarvik::prepare_highlighting(language);
                        }
                        tarvik::highlight_code(language, code, result, scratch);
                    }
                }
            });
        }
    }
    std::string alone;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [language, code] : blocks) {
            tarvik::highlight_code(language, code, alone);
        }
    }
    for (const std::string& result : results) {
        EXPECT_EQ(result, alone);
    }
}

// The queries' own expressions, and some beside them: each one the matcher
// takes agrees with std::regex on every text; those the queries use are taken.
TEST(HighlightRegex, AgreesWithStdRegex) {
    const std::vector<std::pair<std::string, bool>> patterns = {
        // from the queries, taken
        {"^[A-Z]", true},
        {"^[A-Z][A-Z\\d_]*$", true},
        {"^[A-Z_][A-Z\\d_]+$", true},
        {"^[A-Z][A-Z_]*$", true},
        {"^--", true},
        {"^-", true},
        // others: taken or left to std::regex
        {"a+b", true},
        {"x?y*$", true},
        {"[-a]", true},
        {"[a-]+", true},
        {"\\.\\w+", true},
        {"^\\s*$", true},
        {"[_a-c\\d]?z", true},
        {"^_*[a-z]+_*$", true},
        {"[^a]", false},
        {"a|b", false},
        {"(a)", false},
        {"a{2}", false},
        {"a*?", false},
        {"\\bx", false},
        {"[]a]", false},
        {"[\\d-z]", false},
        {"[a-\xc3]", false},
        {"a$b", false},
        {".", false},
        {"\\n", false},
        {"^[A-Z][A-Z\\d_]+$'", false}};
    const std::vector<std::string> texts = {
        "",   "A",  "AB_1", "Ab",    "_A", "A_", "--x",  "-",  "aab",      "b",   "xyy",  "yx",
        "a-", "-a", ".w_1", " \t\n", "9z", "z",  "_ab_", "aB", "\xc3\xa9", "A\n", "a\nb", "NAME'"};
    for (const auto& [pattern, taken] : patterns) {
        const auto simple = tarvik::SimpleRegex::compile(pattern);
        EXPECT_EQ(simple.has_value(), taken) << pattern;
        if (!simple) {
            continue;
        }
        const std::regex regex(pattern, std::regex::ECMAScript);
        for (const std::string& text : texts) {
            EXPECT_EQ(simple->search(text), std::regex_search(text, regex))
                << pattern << " on \"" << text << '"';
        }
    }
}
