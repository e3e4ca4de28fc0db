// The renderer on hand-built trees: what the parser never builds.

#include "tolmi/html.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolmi;

TEST(RenderHtml, RefusesWhatTheParserNeverBuilds) {
    EXPECT_EQ(render_html({}).error().message, "Statement vector cannot be empty.");

    // The fault sits as late as possible: a valid paragraph and a valid item come before the Bold
    // that stands directly in the list. The renderer therefore meets good content before it has to
    // refuse.
    const std::vector<Statement> bad_list{Paragraph{{Text{"a"}}},
                                          List{{ListItem{{Text{"ok"}}}, Bold{{Text{"no"}}}}}};
    EXPECT_EQ(render_html(bad_list).error().message, "Unexpected statement type.");
    std::string out = "kept";
    EXPECT_FALSE(render_html_into(out, bad_list));
    EXPECT_EQ(out, "kept"); // nothing partial is left behind
}

// Level 12 gives h12, so the renderer sets no upper limit of its own at HTML's six levels. The
// Comment leaves no trace between its neighbours.
TEST(RenderHtml, WritesLevelsAndKindsAsTheyStand) {
    const std::vector<Statement> statements{Heading{12, {Text{" Deep"}}}, Comment{},
                                            Paragraph{{Text{"&\"<>"}}},
                                            List{{ListItem{{ListItem{{Code{"c"}}}}}}}};
    EXPECT_EQ(*render_html(statements),
              "<h12> Deep</h12><p>&\"<></p><ul><li><li><code>c</code></li></li></ul>");

    // Containers without children, here the ListItem and the inner Bold, still write both of their
    // tags.
    const Inline every = Italic{{Text{"t "}, Code{" c "}, Image{"A \"cat\"", "c.png"},
                                 Link{"alt", "label", "h?a=1&b=2"}, ListItem{}, Bold{{}}}};
    EXPECT_EQ(render_inline(every),
              "<i>t <code> c </code><img alt=\"A \"cat\"\" src=\"c.png\"/>"
              "<a alt=\"alt\" href=\"h?a=1&b=2\">label</a><li></li><strong></strong></i>");
}

TEST(RenderInline, HandlesATreeDeeperThanTheStackAllows) {
    constexpr std::size_t depth = 100000;
    Inline root = Text{"x"};
    // Each turn moves the tree built so far into a new outer Bold, so wrapping costs the same at
    // every depth.
    for (std::size_t i = 0; i < depth; ++i) {
        Bold outer; // not from a braced list, which would copy the whole chain
        outer.children.push_back(std::move(root));
        root = std::move(outer);
    }
    std::string expected;
    for (std::size_t i = 0; i < depth; ++i) {
        expected += "<strong>";
    }
    expected += "x";
    for (std::size_t i = 0; i < depth; ++i) {
        expected += "</strong>";
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a failure, each
    // 100000 * 17 + 1 = 1700001 characters long.
    EXPECT_TRUE(render_inline(root) == expected);

    // Freeing such a tree recursively would overflow too: take it apart level by level.
    std::vector<Inline> level = std::move(std::get<Bold>(root).children);
    // The children move into `next` before `level` drops the node that held them, so each
    // assignment frees a Bold with an empty list and no destructor recurses. The loop ends at the
    // Text in the middle.
    while (!level.empty() && std::holds_alternative<Bold>(level[0])) {
        std::vector<Inline> next = std::move(std::get<Bold>(level[0]).children);
        level = std::move(next);
    }
}

} // namespace
