// Runs the template cases of tests/cases.txt against one value tree shaped
// like a page's context. A case is
//
//   === <name>
//   <template text>
//   --- template <name>      (optional, repeatable: another template the case can call)
//   <its text>
//   --- options <words>      (optional: "optional" and "listings" switch those options
//                             on, "formatters" registers escape, url, xml and date)
//   --- output               (or "--- error")
//   <the expected output, or the complete error message>
//
// Section texts are their lines joined by line feeds, blank lines at the end
// dropped. The template under test is registered as "page", with the
// formatter "unescaped" and the unescaped writer as default.

#include "layout_engine/engine.hpp"
#include "layout_engine/formatters.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using layout::Value;

// The content and user_config members are present but null, which gives cases a null that is
// found, as opposed to a member that is missing.
Value blog_page(const char* title, const char* url) {
    return Value::object({
        {"url", url},
        {"content", nullptr},
        {"data", Value::object({{"title", title},
                                {"layout", "post"},
                                {"description", "A post"},
                                {"user_config", nullptr}})},
    });
}

// Built on first use and shared by the cases, which only read it. Take care when adding members:
// the message for a value not found lists the names available at its level, so expected errors can
// change with the tree.
const Value& context() {
    static const Value root = Value::object({
        {"site",
         Value::object({
             {"config", Value::object({
                            {"dist_dir", "dist"},
                            {"copy_files", Value::array({"static"})},
                            {"iter_content", Value::array({"blog"})},
                            {"user_config", Value::object({{"author", "Ann"}, {"Theme", "dark"}})},
                        })},
             {"iter_content",
              Value::object({{"blog", Value::array({blog_page("First", "/blog/first/"),
                                                    blog_page("Second", "/blog/second/")})}})},
         })},
        {"page", Value::object({
                     {"url", "/about/"},
                     {"content", "<p>Hello</p>"},
                     {"data", Value::object({{"title", "A & B"},
                                             {"layout", "page"},
                                             {"description", "About me"},
                                             {"user_config", nullptr}})},
                 })},
        {"data",
         Value::object(
             {{"menu",
               Value::object({{"items", Value::array({
                                            Value::object({{"label", "Home"}, {"url", "/"}}),
                                            Value::object({{"label", "Blog"}, {"url", "/blog/"}}),
                                        })}})}})},
        // Kinds a page's records never produce, for truthiness and writing.
        {"misc", Value::object({
                     {"zero", 0},
                     {"one", 1},
                     {"half", 1.5},
                     {"yes", true},
                     {"no", false},
                     {"empty", ""},
                     {"none", nullptr},
                     {"list", Value::array({})},
                     {"object", Value::object({})},
                     {"words", Value::array({"a", "b", "c"})},
                     {"grid", Value::array({Value::array({1, 2}), Value::array({3})})},
                     {"0", "key zero"},

                 })},
    });
    return root;
}

// The same with texts for the formatters beside, under "text", for the
// cases that register them.
const Value& formatter_context() {
    // The members are copied because the tree is const. "text" sorts after "site", the last key of
    // the context, so the list is still in order when Value::object receives it. February 2024 has
    // a 29th day and February 2025 has not, which gives the date formatter one real and one
    // impossible date.
    static const Value root = [] {
        std::vector<layout::Member> members(context().members().begin(), context().members().end());
        members.emplace_back("text", Value::object({
                                         {"quote", "<\"it's\"> \u00e9"},
                                         {"unreserved", "AZaz09-._~/?"},
                                         {"date", "2026-12-01"},
                                         {"leap", "2024-02-29"},
                                         {"not_leap", "2025-02-29"},
                                     }));
        return Value::object(std::move(members));
    }();
    return root;
}

struct Case {
    std::string name;
    // Where the "===" line stands, counted from 1. It leads back to the case file from a failure
    // and keeps the test names unique.
    int line = 0;
    std::string text;
    // Name and text of each further template, in file order, which is also the order they are
    // compiled in.
    std::vector<std::pair<std::string, std::string>> others;
    std::string options;
    bool is_error = false;
    // Compared whole, as output or as error message depending on is_error.
    std::string expected;
};

// GoogleTest finds this by argument lookup and uses it to show the parameter of a failed case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "cases.txt:" << c.line << " " << c.name;
}

// The lines "a", "", "b", "", "" give "a\n\nb": blank lines inside stay, those at the end go. A
// section therefore cannot end in a line feed, and one of blank lines only is the empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::size_t n = lines.size();
    while (n > 0 && lines[n - 1].empty()) {
        --n;
    }
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            s += '\n';
        }
        s += lines[i];
    }
    return s;
}

// Gathers lines until a marker comes, then stores them in the section that was open. Lines before
// the first case have no target and are dropped. If the file cannot be opened the list is empty,
// without an error; the IsReadable test catches that.
std::vector<Case> load_cases() {
    std::ifstream in(LAYOUT_CASES_FILE);
    std::vector<Case> cases;
    std::vector<std::string> lines;
    // Points into the last case, or into the last of its templates. Adding to either vector may
    // move its elements, so each marker flushes first and takes a new target afterwards.
    std::string* target = nullptr;
    auto flush = [&] {
        if (target != nullptr) {
            *target = joined(lines);
        }
        lines.clear();
    };
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.starts_with("=== ")) {
            flush();
            cases.push_back(Case{line.substr(4), number, {}, {}, {}, false, {}});
            target = &cases.back().text;
        } else if (!cases.empty() && line.starts_with("--- template ")) {
            flush();
            // 13 is the length of "--- template " with its trailing space, as 4 and 12 are for the
            // other two markers.
            cases.back().others.emplace_back(line.substr(13), "");
            target = &cases.back().others.back().second;
        } else if (!cases.empty() && line.starts_with("--- options ")) {
            flush();
            cases.back().options = line.substr(12);
            // The options stand on the marker line itself, so lines between it and the next marker
            // belong to nothing and are skipped.
            target = nullptr;
        } else if (!cases.empty() && (line == "--- output" || line == "--- error")) {
            flush();
            cases.back().is_error = line == "--- error";
            target = &cases.back().expected;
        } else if (target != nullptr) {
            lines.push_back(line);
        }
    }
    // No marker follows the last section, so without this its text would be lost.
    flush();
    return cases;
}

class Cases : public testing::TestWithParam<Case> {};

TEST_P(Cases, RenderAsExpected) {
    const Case& c = GetParam();
    layout::LayoutEngine engine;
    engine.add_formatter("unescaped", layout::unescaped_writer());
    engine.set_default_formatter(layout::unescaped_writer());
    std::istringstream words(c.options);
    layout::Options options;
    const Value* root = &context();
    for (std::string word; words >> word;) {
        if (word == "optional") {
            options.optional = true;
        } else if (word == "listings") {
            options.listings = true;
        } else if (word == "formatters") {
            engine.add_formatter("escape", layout::html_escaper());
            engine.add_formatter("url", layout::url_encoder());
            engine.add_formatter("xml", layout::xml_escaper());
            engine.add_formatter("date", layout::date_writer());
            root = &formatter_context();
        } else {
            // Ends the test here, so a misspelt option cannot pass as a case run without it.
            FAIL() << "unknown option " << word;
        }
    }
    // Must come before the first compile_template, which reads the engine's options as it
    // compiles.
    engine.set_options(options);
    for (const auto& [name, text] : c.others) {
        auto compiled = engine.compile_template(name, text);
        // The other templates have to compile. A compile error that a case expects can only be
        // that of "page".
        ASSERT_TRUE(compiled) << compiled.error().message;
    }
    std::expected<std::string, layout::Error> result;
    // Compile and render errors end up in the same result, so an error case need not say which of
    // the two stages fails.
    if (auto compiled = engine.compile_template("page", c.text); !compiled) {
        result = std::unexpected(compiled.error());
    } else {
        result = engine.render_template("page", *root);
    }
    if (c.is_error) {
        // The streamed part is evaluated only when the assertion fails, that is when there is an
        // output to show.
        ASSERT_FALSE(result) << "rendered: " << *result;
        EXPECT_EQ(result.error().message, c.expected);
    } else {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(File, Cases, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<Case>& test) {
                             std::string name = "L";
                             name += std::to_string(test.param.line);
                             name += '_';
                             for (char ch : test.param.name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char of a non-ASCII letter can have.
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// An unreadable or nearly empty case file would otherwise just leave few or no cases to run, and
// nothing would fail.
TEST(CasesFile, IsReadable) {
    EXPECT_GT(load_cases().size(), 50u);
}

} // namespace
