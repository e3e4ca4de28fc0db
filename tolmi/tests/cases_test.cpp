// Runs the case files of tests/cases, one parameterised test per case:
//
//   tokens.txt   body text -> the tokens of lex, on its bytes and on its characters
//   markup.txt   body text -> the HTML of render_markup
//   content.txt  document  -> the front matter and HTML of parse_content
//
// A case is a line "=== <name>", the input up to a line "---", and one line
// with the expected outcome, or "error: " and the expected message. The input
// lines are joined with "\n", with no line break after the last one. In the
// input and the outcome, \n \r \t \\ and \xHH stand for a line feed, a carriage
// return, a tab, a backslash and one byte. Between cases, lines are blank or
// start with "#".
//
// Outcomes: tokens as "Kind start" or "Kind \"value\" start-end" (end shown
// when it differs from start, positions as line:column), joined by " | ";
// content as "title=... | layout=... | description=... [| user_config={k=v, ...}]
// | html=..." or "... | no html".

#include "tolmi/etolmi.hpp"
#include "tolmi/html.hpp"
#include "tolmi/lexer.hpp"
#include "tolmi/parser.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string file; // stem: tokens, markup or content
    int line = 0;     // of the "===" line
    std::string name;
    std::string input;
    std::string expected;
    std::string malformed; // why the case file could not be read, if it could not
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file << ".txt:" << c.line;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return std::nullopt;
            }
            const std::string hex(text.substr(i + 1, 2));
            out += static_cast<char>(std::stoi(hex, nullptr, 16));
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::vector<Case> load_file(const fs::path& path) {
    std::vector<Case> cases;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const std::string stem = path.stem().string();
    auto broken = [&](int line, std::string why) {
        Case c;
        c.file = stem;
        c.line = line;
        c.malformed = std::move(why);
        cases.push_back(std::move(c));
    };
    for (std::size_t i = 0; i < lines.size();) {
        const std::string& line = lines[i];
        if (line.empty() || line.starts_with("#")) {
            ++i;
            continue;
        }
        if (!line.starts_with("=== ")) {
            broken(static_cast<int>(i + 1), "expected \"=== <name>\"");
            return cases;
        }
        Case c;
        c.file = stem;
        c.line = static_cast<int>(i + 1);
        c.name = line.substr(4);
        std::string input;
        std::size_t k = i + 1;
        for (; k < lines.size() && lines[k] != "---"; ++k) {
            if (k > i + 1) {
                input += '\n';
            }
            input += lines[k];
        }
        if (k + 1 >= lines.size()) {
            broken(c.line, "case without \"---\" and outcome line");
            return cases;
        }
        auto unescaped_input = unescape(input);
        auto unescaped_expected = unescape(lines[k + 1]);
        if (!unescaped_input || !unescaped_expected) {
            broken(c.line, "bad escape");
            return cases;
        }
        c.input = std::move(*unescaped_input);
        c.expected = std::move(*unescaped_expected);
        cases.push_back(std::move(c));
        i = k + 2;
    }
    return cases;
}

std::vector<Case> load_cases() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(TOLMI_CASES_DIR)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    std::ranges::sort(files);
    std::vector<Case> cases;
    for (const fs::path& file : files) {
        std::ranges::move(load_file(file), std::back_inserter(cases));
    }
    return cases;
}

std::string show(const tolmi::Position& p) {
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

std::string show_tokens(const std::vector<tolmi::Token>& tokens) {
    std::string out;
    for (const tolmi::Token& t : tokens) {
        if (!out.empty()) {
            out += " | ";
        }
        out += tolmi::kind_name(t.kind);
        if (t.value) {
            out += " \"";
            out += *t.value;
            out += "\"";
        }
        out += " ";
        out += show(t.start);
        if (t.end != t.start) {
            out += "-";
            out += show(t.end);
        }
    }
    return out;
}

std::string show_content(const tolmi::Content& c) {
    std::string out = "title=";
    out += c.front_matter.title;
    out += " | layout=";
    out += c.front_matter.layout;
    out += " | description=";
    out += c.front_matter.description;
    if (c.front_matter.user_config) {
        out += " | user_config={";
        bool first = true;
        for (const auto& [key, value] : *c.front_matter.user_config) {
            out += first ? "" : ", ";
            out += key;
            out += "=";
            out += value;
            first = false;
        }
        out += "}";
    }
    if (c.html) {
        out += " | html=";
        out += *c.html;
    } else {
        out += " | no html";
    }
    return out;
}

template <class T, class Show>
std::string outcome(const std::expected<T, tolmi::Error>& result, Show show_value) {
    if (!result) {
        std::string out = "error: ";
        out += result.error().message;
        return out;
    }
    return show_value(*result);
}

std::string run(const Case& c) {
    if (c.file == "tokens") {
        // Text is lexed in place when it is valid UTF-8, decoded first
        // otherwise; both must see the same characters.
        auto in_place = tolmi::lex(std::string_view(c.input));
        if (in_place != tolmi::lex(unicode::decode_lossy(c.input))) {
            return "the UTF-8 and the decoded lexer differ";
        }
        return outcome(in_place, show_tokens);
    }
    if (c.file == "markup") {
        // render_markup renders from its tokens without building a tree; it
        // must agree with the lexer, parser and renderer run one after another.
        const auto same = [](const std::string& s) { return s; };
        std::string direct = outcome(tolmi::render_markup(c.input), same);
        auto tokens = tolmi::lex(std::string_view(c.input));
        std::string stepwise = "error: ";
        if (!tokens) {
            stepwise += tokens.error().message;
        } else if (auto tree = tolmi::parse(std::move(*tokens)); !tree) {
            stepwise += tree.error().message;
        } else {
            stepwise = outcome(tolmi::render_html(*tree), same);
        }
        if (direct != stepwise) {
            std::string differs = "render_markup differs from lex, parse and render_html: ";
            differs += stepwise;
            return differs;
        }
        return direct;
    }
    if (c.file == "content") {
        std::string checked = outcome(tolmi::parse_content(c.input), show_content);
        if (unicode::is_valid(c.input) &&
            outcome(tolmi::parse_valid_content(c.input), show_content) != checked) {
            return "parse_valid_content differs from parse_content";
        }
        return checked;
    }
    std::string out = "no runner for ";
    out += c.file;
    return out;
}

class Cases : public testing::TestWithParam<Case> {};

TEST_P(Cases, GiveTheExpectedOutcome) {
    const Case& c = GetParam();
    ASSERT_TRUE(c.malformed.empty()) << c.file << ".txt:" << c.line << ": " << c.malformed;
    EXPECT_EQ(run(c), c.expected) << c.file << ".txt:" << c.line << ": " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Files, Cases, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<Case>& param_info) {
                             return param_info.param.file + "_" +
                                    std::to_string(param_info.param.line);
                         });

} // namespace
