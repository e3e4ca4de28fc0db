// Where a Markdown file parts into front matter and body, and whether it is a
// page at all; the line breaks a case file cannot hold among them.

#include "markdown.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct Split {
    std::string text;
    std::optional<std::string> front_matter; // nothing: no page
    std::optional<std::string> body;
};

class MarkdownSplit : public testing::TestWithParam<Split> {};

TEST_P(MarkdownSplit, AtTheFirstSeparatorLine) {
    const Split& c = GetParam();
    auto parts = tarvik::split_markdown(c.text);
    ASSERT_EQ(parts.has_value(), c.front_matter.has_value()) << c.text;
    if (!parts) {
        return;
    }
    EXPECT_EQ(parts->front_matter, *c.front_matter);
    EXPECT_EQ(parts->body.has_value(), c.body.has_value());
    if (parts->body && c.body) {
        EXPECT_EQ(*parts->body, *c.body);
        // A body runs to the end of the text, where the parser finds its NUL.
        EXPECT_EQ(parts->body->data() + parts->body->size(), c.text.data() + c.text.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MarkdownSplit,
    testing::Values(Split{"f\n(^-^)\nb\n", "f\n", "b\n"},
                    Split{"f\r\n(^-^)\r\nb\r\n", "f\r\n", "b\r\n"}, Split{"(^-^)\nb", "", "b"},
                    Split{"f\n(^-^)", "f\n", std::nullopt},
                    Split{"f\n(^-^)\n \t\r\n", "f\n", std::nullopt},
                    Split{"f\n(^-^)\nb\n(^-^)\nc", "f\n", "b\n(^-^)\nc"},
                    Split{"f (^-^)\n(^-^) x\n(^-^)\nb", "f (^-^)\n(^-^) x\n", "b"},
                    Split{"f\n(^-^)\r", "f\n", std::nullopt},
                    Split{"f\n(^-^)\rb", std::nullopt, std::nullopt},
                    Split{"# README\n\nno separator line\n", std::nullopt, std::nullopt},
                    Split{"", std::nullopt, std::nullopt}));

// Reading ahead for the languages of code blocks looks at texts before
// anything has checked them: fences cut short anywhere, at either end.
TEST(MarkdownPrepare, ReadsOnlyWithinTheText) {
    for (const std::string text :
         {"", "`", "```", "~~~~", "```cpp", "\n   ```  ", "    ```cpp\n", "x ```py\n```",
          "```c++ {a}\n~~~\n``", "\n```\t\t", "```\n```\n```rust"}) {
        tarvik::prepare_code_languages(text);
    }
}

} // namespace
