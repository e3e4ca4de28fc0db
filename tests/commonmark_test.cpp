// CommonMark's own examples, each the body of a Markdown
// page of one project, built as a site through a layout that is the body
// alone. The few examples rendered otherwise are listed, each with its reason,
// in commonmark-differences.txt; a listed example that comes out as expected
// fails too, so that the list stays true.

#include "site/build.hpp"
#include "support/fixture.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Example {
    int number = 0;
    int line = 0; // of the example in the file of examples
    std::string markdown;
    std::string html;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The examples are fenced by 32 backquotes and the word "example"; a line of
// one "." parts the Markdown from its HTML, and "→" stands for a tab.
std::vector<Example> examples(const std::string& file) {
    const std::string fence(32, '`');
    std::vector<Example> found;
    std::istringstream lines(file);
    std::string line;
    int line_number = 0;
    Example* current = nullptr;
    bool in_html = false;
    while (std::getline(lines, line)) {
        ++line_number;
        if (current == nullptr) {
            if (line == fence + " example") {
                found.push_back(Example{static_cast<int>(found.size()) + 1, line_number, "", ""});
                current = &found.back();
                in_html = false;
            }
            continue;
        }
        if (line == fence) {
            current = nullptr;
        } else if (line == "." && !in_html) {
            in_html = true;
        } else {
            std::string& text = in_html ? current->html : current->markdown;
            const std::string arrow = "\u2192";
            for (std::size_t at = 0;;) {
                std::size_t next = line.find(arrow, at);
                text.append(line, at, next == std::string::npos ? std::string::npos : next - at);
                if (next == std::string::npos) {
                    break;
                }
                text += '\t';
                at = next + arrow.size();
            }
            text += '\n';
        }
    }
    return found;
}

// Example number -> why the rendering differs.
std::map<int, std::string> differences(const std::string& path) {
    std::map<int, std::string> listed;
    std::istringstream lines(read_file(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::size_t space = line.find(' ');
        listed.emplace(std::stoi(line.substr(0, space)), line.substr(space + 1));
    }
    return listed;
}

// What pages add to the examples' HTML: an id on every heading, and
// the highlighter's spans in a code block (where a "<" of the code itself is
// escaped, so every tag is one of them).
std::string as_in_examples(const std::string& html) {
    static const std::regex id(R"(<h([1-6]) id="[^"]*">)");
    static const std::regex span(R"(<span class="hl-[a-z-]+">|</span>)");
    std::string plain = std::regex_replace(html, id, "<h$1>");
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t open = plain.find("<pre><code", at);
        std::size_t close = plain.find("</code></pre>", open);
        if (open == std::string::npos || close == std::string::npos) {
            out.append(plain, at);
            return out;
        }
        out.append(plain, at, open - at);
        out += std::regex_replace(plain.substr(open, close - open), span, "");
        at = close;
    }
}

TEST(CommonMark, ItsOwnExamplesBuildAsPages) {
    const std::string text = read_file(TARVIK_COMMONMARK_EXAMPLES);
    if (text.empty()) {
        GTEST_SKIP() << "no CommonMark examples at " << TARVIK_COMMONMARK_EXAMPLES
                     << " (.ci/run fetches it)";
    }
    const std::vector<Example> all = examples(text);
    ASSERT_GT(all.size(), 600u);
    const std::map<int, std::string> listed = differences(TARVIK_COMMONMARK_DIFFERENCES);

    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"extensions\" >~< [\"markdown\"]\n");
    fx.write("site/layouts/body.layout", "{{ if page.content }}{ page.content }{{ endif }}");
    const std::string front = "\"title\" >~< \"t\"\n\"layout\" >~< \"body\"\n"
                              "\"description\" >~< \"d\"\n(^-^)\n";
    for (const Example& example : all) {
        fx.write("site/" + std::to_string(example.number) + ".md", front + example.markdown);
    }
    auto built = tarvik::build((fx.root() / "site").string());
    ASSERT_TRUE(built) << built.error().message;
    ASSERT_EQ(*built, all.size());

    for (const Example& example : all) {
        const std::string html = as_in_examples(read_file(
            (fx.root() / "site/dist" / std::to_string(example.number) / "index.html").string()));
        auto difference = listed.find(example.number);
        if (difference == listed.end()) {
            EXPECT_EQ(html, example.html)
                << "example " << example.number << " (spec.txt:" << example.line << ")\n"
                << example.markdown;
        } else {
            EXPECT_NE(html, example.html)
                << "example " << example.number << " is listed as different (" << difference->second
                << ") but renders as expected";
        }
    }
}

} // namespace
