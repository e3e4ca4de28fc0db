// The engine's programming interface and its bounds: what the case file
// cannot show because it needs several roots, other formatters, other limits
// or generated inputs.

#include "layout_engine/engine.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using layout::Value;

// Registers the one template and "unescaped" beside the default formatter the constructor sets.
// EXPECT is used because ASSERT cannot return from a function with a result; if the text does not
// compile, the engine comes back without the template.
layout::LayoutEngine engine_with(std::string_view name, std::string_view text) {
    layout::LayoutEngine engine;
    engine.add_formatter("unescaped", layout::unescaped_writer());
    auto compiled = engine.compile_template(std::string(name), text);
    EXPECT_TRUE(compiled) << compiled.error().message;
    return engine;
}

// Folds both outcomes into one string so that a test can compare either. The prefix "error: " is
// seven characters, which RenderIntoReusedBuffer cuts off again.
std::string rendered(const layout::LayoutEngine& engine, std::string_view name, const Value& root) {
    auto out = engine.render_template(name, root);
    return out ? *out : "error: " + out.error().message;
}

// The compiled template is made without an engine and added to two, under different names. The
// first root is rendered again after the second to show that a render leaves nothing behind in the
// template or the engine.
TEST(Engine, CompiledTemplateRendersManyRootsAndEngines) {
    auto compiled = layout::compile_template("{{ for x in xs }}{ x }{{ endfor }}/{ title }");
    ASSERT_TRUE(compiled) << compiled.error().message;
    layout::LayoutEngine a;
    layout::LayoutEngine b;
    a.add_template("t", *compiled);
    b.add_template("u", *compiled);
    Value one = Value::object({{"xs", Value::array({1, 2})}, {"title", "one"}});
    Value two = Value::object({{"xs", Value::array({})}, {"title", "two"}});
    EXPECT_EQ(rendered(a, "t", one), "12/one");
    EXPECT_EQ(rendered(a, "t", two), "/two");
    EXPECT_EQ(rendered(b, "u", one), "12/one");
    EXPECT_EQ(rendered(a, "t", one), "12/one");
}

TEST(Engine, DefaultFormatterServesPlainTagsOnly) {
    layout::LayoutEngine engine = engine_with("t", "{ s } { s | unescaped } { n }");
    // Replaces only what a tag without a formatter uses. It refuses anything but strings and
    // changes `<` but not `>`, so its output can be told from that of "unescaped".
    engine.set_default_formatter(
        [](const Value& v, std::string& out) -> std::expected<void, std::string> {
            if (v.kind() != Value::Kind::String) {
                return std::unexpected(std::string("only strings here"));
            }
            for (char c : v.as_string()) {
                out += c == '<' ? std::string("&lt;") : std::string(1, c);
            }
            return {};
        });
    Value root = Value::object({{"s", "<b>"}, {"n", 1}});
    // A plain tag's formatter failure is reported as it is, without wrapping.
    EXPECT_EQ(rendered(engine, "t", root), "error: only strings here");
    // Compiling under the same name replaces the template. Without the `{ n }` tag no number
    // reaches the default formatter, and the two tags show "<b>" once changed and once as it is.
    engine.compile_template("t", "{ s } { s | unescaped }").value();
    EXPECT_EQ(rendered(engine, "t", root), "&lt;b> <b>");
}

// The formatter is added after the template was compiled, which works because names are looked up
// during the render. Column 8 is the formatter's name on the second line, counted from 0: two
// spaces, then `{ s | ` takes columns 2 to 7.
TEST(Engine, NamedFormatterFailureCarriesItsMessage) {
    layout::LayoutEngine engine = engine_with("t", "ab\n  { s | strict }");
    engine.add_formatter("strict",
                         [](const Value&, std::string&) -> std::expected<void, std::string> {
                             return std::unexpected(std::string("not today"));
                         });
    EXPECT_EQ(rendered(engine, "t", Value::object({{"s", "x"}})),
              "error: Call to value formatter \"strict\" on line 2, column 8 failed. Reason: not "
              "today");
}

// Covers a name never registered successfully, a failed compile that must leave an earlier
// template in place, and a default-made template, which is known to the engine and renders as
// nothing.
TEST(Engine, UnknownOrUncompiledTemplates) {
    layout::LayoutEngine engine = engine_with("good", "ok");
    auto bad = engine.compile_template("bad", "{{ if }");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Failed to parse the template (line 1, column 0). Reason: "
                                   "Expected a closing '}}' but found end-of-line instead.");
    // A template that failed to compile is not registered, and an earlier one
    // under the same name survives.
    EXPECT_EQ(rendered(engine, "bad", Value()), "error: Tried to call an unknown template 'bad'");
    ASSERT_FALSE(engine.compile_template("good", "{"));
    EXPECT_EQ(rendered(engine, "good", Value()), "ok");
    engine.add_template("empty", layout::Template());
    EXPECT_EQ(rendered(engine, "empty", Value()), "");
}

TEST(Engine, SelfCallStopsAtTheDepthBound) {
    layout::LayoutEngine engine = engine_with("page", "{{ call page with @root }}");
    std::string expected =
        "Encountered rendering error on line 1, column 8. Reason: Template calls "
        "are nested more than 64 levels deep.";
    // Built from the inside out. The call that is too deep gives the innermost message, and each
    // of the 64 calls that were entered wraps it once on the way back.
    for (std::size_t i = 0; i < layout::max_call_depth; ++i) {
        std::string wrapped = "Call to sub-template \"page\" on line 1, column 8 failed. Reason: ";
        wrapped += expected;
        expected = std::move(wrapped);
    }
    EXPECT_EQ(rendered(engine, "page", Value()), "error: " + expected);

    // Calls up to the bound work.
    layout::LayoutEngine countdown =
        engine_with("page", "{ n }{{ if rest }}{{ call page with rest }}{{ endif }}");
    // Each level has the next one under "rest", and the null at the end makes the `if` false and
    // stops the calls. Levels 64 down to 0 are 65 renders but 64 calls, exactly the bound.
    Value chain = Value::object({{"n", 0}, {"rest", nullptr}});
    for (int n = 1; n <= 64; ++n) {
        chain = Value::object({{"n", n}, {"rest", chain}});
    }
    auto out = countdown.render_template("page", chain);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_TRUE(out->starts_with("646362")) << *out;
    EXPECT_TRUE(out->ends_with("3210")) << *out;
}

// Templates a loader keeps: "ping" and "pong" call each other; a name it
// does not know is none of its own, and "broken" fails to compile.
TEST(Engine, LoaderSuppliesCalledTemplatesAndTheDepthBoundHoldsAcrossThem) {
    // The loader hands out pointers into this map. Its nodes do not move, so they stay valid while
    // the engines render. The std::less<> comparator allows the lookup by string_view without
    // making a string.
    std::map<std::string, layout::Template, std::less<>> kept;
    for (const auto& [name, text] : {std::pair{"ping", "i{{ call pong with @root }}"},
                                     std::pair{"pong", "o{{ call ping with @root }}"}}) {
        auto t = layout::compile_template(text);
        ASSERT_TRUE(t) << t.error().message;
        kept.emplace(name, *t);
    }
    int loads = 0;
    auto loader =
        [&](std::string_view name) -> std::expected<const layout::Template*, layout::Error> {
        ++loads;
        if (name == "broken") {
            auto failed = layout::compile_template("{{ fi }}");
            return std::unexpected(failed.error());
        }
        auto found = kept.find(name);
        // Null says that the name is unknown, which the renderer reports itself; an error is for a
        // template that is known but cannot be supplied, and is wrapped like any failed call.
        return found != kept.end() ? &found->second : nullptr;
    };
    layout::LayoutEngine engine = engine_with("page", "<{{ call ping with x }}>");
    engine.set_loader(loader);
    layout::Limits limits;
    limits.call_depth = 3;
    engine.set_limits(limits);
    // The call in "page" stands one column further right than in a text without the leading `<`,
    // and so do those in "ping" and "pong" after their letter: hence column 9 throughout.
    EXPECT_EQ(rendered(engine, "page", Value::object({{"x", 1}})),
              "error: Call to sub-template \"ping\" on line 1, column 9 failed. Reason: "
              "Call to sub-template \"pong\" on line 1, column 9 failed. Reason: "
              "Call to sub-template \"ping\" on line 1, column 9 failed. Reason: "
              "Encountered rendering error on line 1, column 9. Reason: Template calls are "
              "nested more than 3 levels deep.");
    // Three calls are entered, to ping, pong and ping. The fourth asks for pong before the depth
    // check refuses it, which makes four loads, and shows that the renderer remembers none of
    // them.
    EXPECT_EQ(loads, 4);

    layout::LayoutEngine other = engine_with("page", "a{{ call header with @root }}");
    other.set_loader(loader);
    EXPECT_EQ(rendered(other, "page", Value()),
              "error: Encountered rendering error on line 1, column 9. Reason: Tried to call an "
              "unknown template 'header'");
    // A template the engine holds is not asked for.
    ASSERT_TRUE(other.compile_template("header", "h"));
    EXPECT_EQ(rendered(other, "page", Value()), "ah");
    // The unknown "header" was the fifth load. Once the engine has its own "header" the loader is
    // not asked, so the count stays.
    EXPECT_EQ(loads, 5);

    layout::LayoutEngine third = engine_with("page", "{{ call broken with @root }}");
    third.set_loader(loader);
    EXPECT_EQ(rendered(third, "page", Value()),
              "error: Call to sub-template \"broken\" on line 1, column 8 failed. Reason: Failed "
              "to parse the template (line 1, column 3). Reason: Unknown block type 'fi'");
}

// A root with the single member "big", an array of n equal strings. With an empty element the
// strings add no output, and n alone decides how often a loop runs.
Value big_array(std::size_t n, const std::string& element) {
    std::vector<Value> elements(n, Value(element));
    return Value::object({{"big", Value::array(std::move(elements))}});
}

TEST(Engine, OutputIsBounded) {
    const std::string loops = "{{ for a in big }}{{ for b in big }}{ b }{{ endfor }}{{ endfor }}";
    layout::LayoutEngine engine = engine_with("t", loops);
    engine.set_limits({.output_bytes = 1000});
    // The full output would be 100 times 100 times 2 bytes. 500 values fill the 1000 bytes exactly
    // and the next one fails at `b`, which stands at column 38 after two loop tags of 18
    // characters.
    EXPECT_EQ(rendered(engine, "t", big_array(100, "xx")),
              "error: Encountered rendering error on line 1, column 38. Reason: The rendered "
              "output would exceed the limit of 1000 bytes.");
    // Text counts too, and the bound is reached exactly without failing.
    engine.compile_template("t", "{{ for a in big }}0123456789{{ endfor }}").value();
    // Ten bytes a pass: 100 elements make exactly 1000 and pass, while the 101st pass finds no
    // room left. The error stands at column 18, where the text begins after the loop tag.
    EXPECT_EQ(rendered(engine, "t", big_array(100, "")).size(), 1000u);
    EXPECT_EQ(rendered(engine, "t", big_array(101, "")),
              "error: Encountered rendering error on line 1, column 18. Reason: The rendered "
              "output would exceed the limit of 1000 bytes.");
}

// A buffer reused from page to page: what it held before neither shows in the
// page nor counts against the output bound.
TEST(Engine, RenderIntoReusedBuffer) {
    layout::LayoutEngine engine = engine_with("t", "{{ for a in big }}0123456789{{ endfor }}");
    engine.set_limits({.output_bytes = 1000});
    // The old content alone is twice the limit, so the first render could not succeed if the
    // buffer were not cleared before it.
    std::string out(2000, 'z');
    ASSERT_TRUE(engine.render_template_into("t", big_array(100, ""), out));
    EXPECT_EQ(out, rendered(engine, "t", big_array(100, "")));
    // Here the buffer still holds the full page of the render before, and the message must be the
    // same as for a fresh string.
    auto over = engine.render_template_into("t", big_array(101, ""), out);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, rendered(engine, "t", big_array(101, "")).substr(7));
    auto unknown = engine.render_template_into("nope", Value(), out);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "Tried to call an unknown template 'nope'");
}

TEST(Engine, RenderStepsAreBounded) {
    // Nested loops that write nothing still end.
    layout::LayoutEngine engine = engine_with(
        "t", "{{ for a in big }}{{ for b in big }}{{ for c in big }}{{ endfor }}{{ endfor }}{{ "
             "endfor }}");
    engine.set_limits({.render_steps = 10'000});
    // A thousand elements in three loops would take a thousand million passes. The step over the
    // limit falls on the innermost endfor, whose keyword is at column 57: three loop tags of 18
    // characters, then `{{ `.
    EXPECT_EQ(rendered(engine, "t", big_array(1000, "")),
              "error: Encountered rendering error on line 1, column 57. Reason: Rendering took "
              "more than 10000 steps; a loop or call runs over too much data.");
    // With 20 elements the inner endfor runs 8,000 times, and the other tags bring it to 8,841
    // steps if each tag is one instruction, so this render ends within the same limit.
    EXPECT_EQ(rendered(engine, "t", big_array(20, "")), "");
}

// Deep nesting and long runs of unmatched markers are handled without
// recursion and end in a result or a message.
TEST(Engine, HostileTexts) {
    // Each round opens two blocks, so 60,000 are open at the innermost point. Recursion for each
    // block, in compiling or in rendering, could use up the native stack.
    std::string deep;
    for (int i = 0; i < 30'000; ++i) {
        deep += "{{ if t }}{{ for x in xs }}";
    }
    std::string closed = deep;
    for (int i = 0; i < 30'000; ++i) {
        // Closes one loop and one `if` per round, from the inside out. The `{ x }` comes before
        // its endfor, so each loop writes its single "a" and the output is 30,000 of them.
        closed += "{ x }{{ endfor }}{{ endif }}";
    }
    Value root = Value::object({{"t", true}, {"xs", Value::array({"a"})}});
    layout::LayoutEngine engine = engine_with("deep", closed);
    EXPECT_EQ(rendered(engine, "deep", root), std::string(30'000, 'a'));
    auto open = layout::compile_template(deep);
    ASSERT_FALSE(open);
    // The block named is the last one opened. A round is 27 characters, so the text ends at
    // 810,000; the last loop tag is 17 long and begins at 809,983, and its keyword stands three
    // further on.
    EXPECT_EQ(open.error().message, "Failed to parse the template (line 1, column 809986). "
                                    "Reason: Expected block-closing tag, but reached the end of "
                                    "input.");
    EXPECT_TRUE(layout::compile_template(std::string(100'000, '\\')));
    EXPECT_FALSE(layout::compile_template(std::string(100'000, '{')));
    // The long run of line feeds moves the tag to a late line. Compiling fails there, as `x` opens
    // no block.
    EXPECT_FALSE(layout::compile_template(std::string(100'000, '\n') + "{{ x }}"));
}

// Random texts over the language's own characters: compiling and rendering
// must end with a result or a non-empty message, never a crash (the
// sanitizer build checks for bad reads).
TEST(Engine, RandomTextsNeverCrash) {
    // Whole tokens are drawn rather than single characters, so that tags, paths and blocks come
    // about often enough to get beyond the first parse error.
    const std::string_view pieces[] = {
        "{",      "}",    "{{",     "}}",   "{#",     "#}",      "-",   "\\",
        ".",      "|",    " ",      "\n",   "@index", "@root",   "@x",  "if",
        "not",    "else", "endif",  "with", " as ",   "endwith", "for", " in ",
        "endfor", "call", " with ", "t",    "xs",     "0",       "é",   "unescaped"};
    // The seed is fixed, so a failure comes back on the next run with the same standard library.
    // The distributions are not specified exactly, so another library may draw other texts.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    // The second element of "xs" is itself an array, so a loop over it meets a value that can be
    // written and one that cannot.
    Value root = Value::object({{"t", true}, {"xs", Value::array({"a", Value::array({1})})}});
    for (int i = 0; i < 20'000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        layout::LayoutEngine engine;
        engine.add_formatter("unescaped", layout::unescaped_writer());
        auto compiled = engine.compile_template("t", text);
        if (!compiled) {
            // A text that does not compile is a valid outcome as long as it says why; the text is
            // printed so that a failing one can be tried alone.
            EXPECT_FALSE(compiled.error().message.empty()) << text;
            continue;
        }
        auto out = engine.render_template("t", root);
        EXPECT_TRUE(out || !out.error().message.empty()) << text;
    }
}

// Where failures stand, as data: the place the message names (its column
// counted in bytes from 0, the position's in characters from 1), or the tag
// when the message names none; and the template's name.
struct PositionCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> templates; // the first is rendered
    std::string reason;                                         // the end of the message
    std::optional<unicode::Position> position;
    std::string template_name;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class Positions : public testing::TestWithParam<PositionCase> {};

// Takes the error from compiling if there is one, else from rendering, so one table can hold both
// kinds.
TEST_P(Positions, PointIntoTheTemplate) {
    const PositionCase& c = GetParam();
    layout::LayoutEngine engine;
    std::optional<layout::Error> error;
    for (const auto& [name, text] : c.templates) {
        // Keeps the first compile error, while the remaining templates are still compiled.
        if (auto compiled = engine.compile_template(name, text); !compiled && !error) {
            error = compiled.error();
        }
    }
    if (!error) {
        Value root = Value::object(
            {{"page", Value::object({{"title", "T"}})}, {"xs", Value::array({1, 2})}});
        // Only the first template is rendered, so a failure in a later one shows only through a
        // call from it.
        auto out = engine.render_template(c.templates.front().first, root);
        ASSERT_FALSE(out);
        error = out.error();
    }
    // The message has a fixed lead before the reason, so just its end is compared; the position is
    // checked in full as data.
    EXPECT_TRUE(error->message.ends_with(c.reason)) << error->message;
    EXPECT_EQ(error->position, c.position);
    EXPECT_EQ(error->template_name, c.template_name);
}

using P = unicode::Position;

// A position here is byte offset from 0, line from 1 and column in characters from 1. In the
// second case two letters of two bytes each and `{{ ` come before the keyword: offset 4 + 3 = 7,
// which is the column in the message, but character column 2 + 3 + 1 = 6.
INSTANTIATE_TEST_SUITE_P(
    Table, Positions,
    testing::Values(
        // Compiling
        PositionCase{"a tag left open, at its brace",
                     {{"t", "ab\n  { x"}},
                     "(line 2, column 2). Reason: Expected a closing '}' but found end-of-line "
                     "instead.",
                     P{5, 2, 3},
                     "t"},
        PositionCase{"an unknown block after characters of two bytes",
                     {{"t", "\xC3\xA9\xC3\xA9{{ fi }}"}},
                     "(line 1, column 7). Reason: Unknown block type 'fi'",
                     P{7, 1, 6},
                     "t"},
        PositionCase{"a block never closed, at its keyword",
                     {{"t", "{{ if page }}\nx"}},
                     "Expected block-closing tag, but reached the end of input.",
                     P{3, 1, 4},
                     "t"},
        PositionCase{"an invalid keyword",
                     {{"t", "{ @foo }"}},
                     "Invalid keyword name '@foo'",
                     P{2, 1, 3},
                     "t"},
        // Rendering
        PositionCase{"a missing value, at the step not found",
                     {{"t", "x\n { page.nothing }"}},
                     "Failed to find value 'nothing' from path 'page.nothing'. Available values "
                     "at this level are 'title'",
                     P{10, 2, 9},
                     "t"},
        PositionCase{"a loop over no array, at its path",
                     {{"t", "{{ for x in page }}{{ endfor }}"}},
                     "Expected an array for path 'page' but found a non-iterable value.",
                     P{12, 1, 13},
                     "t"},
        PositionCase{"a value that cannot be written, at its tag",
                     {{"t", "ab { xs }"}},
                     "Expected a printable value but found array or object.",
                     P{5, 1, 6},
                     "t"},
        PositionCase{"a loop keyword outside a loop, at its tag",
                     {{"t", "{{ for x in xs }}{{ endfor }}\n{ @first }"}},
                     "Used @index outside of a foreach block.",
                     P{32, 2, 3},
                     "t"},
        PositionCase{"an unknown formatter, at its name",
                     {{"t", "{ page.title | nope }"}},
                     "Tried to call an unknown formatter 'nope'",
                     P{15, 1, 16},
                     "t"},
        PositionCase{"a failure inside a called template, at the call",
                     {{"outer", "ab\n{{ call inner with page }}"}, {"inner", "{ gone }"}},
                     "Reason: Failed to find value 'gone' from path 'gone'. Available values at "
                     "this level are 'title'",
                     P{11, 2, 9},
                     "outer"}));

// With no such template there is no text to point into, so the position stays empty and only the
// name says what failed.
TEST(Positions, AnUnknownTemplateHasNoPlaceButItsName) {
    auto out = layout::LayoutEngine().render_template("gone", Value());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().position, std::nullopt);
    EXPECT_EQ(out.error().template_name, "gone");
}

// The free function is given no name to report. The engine's compile_template is what adds one to
// the error, so only the position is set here.
TEST(Positions, TextCompiledWithoutANameHasNoName) {
    auto compiled = layout::compile_template("{{ endfor }}");
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error().position, (P{3, 1, 4}));
    EXPECT_EQ(compiled.error().template_name, "");
}

} // namespace

TEST(Engine, ReachListsThePathsATemplateNamesAndTheTemplatesItCalls) {
    using Paths = std::vector<std::vector<std::string>>;
    using Calls = std::vector<std::pair<std::string, bool>>;
    struct Case {
        // The paths expected are in sorted order, not in that of the text: "s" comes before "site"
        // in the case where `site` is written first. The comparison below is by element, so the
        // order matters. An empty path stands for the root itself.
        std::string text;
        Paths paths;
        // The called template's name, and whether it is called with the root.
        Calls calls;
        std::vector<std::string> bound = {};
        // How many steps of a path are kept: with 3, `site.iter_content.blog.0.url` is cut after
        // "blog"; with 5, a path of six steps loses only its last.
        std::size_t steps = 3;
    };
    const std::vector<Case> cases = {
        {"plain text", {}, {}},
        {"{ page.data.title }{ site.iter_content.blog.0.url }",
         {{"page", "data", "title"}, {"site", "iter_content", "blog"}},
         {}},
        // A bound name is listed as written, beside the path it stands below.
        {"{{ for p in data.menu.items }}{ p.label }{ @index }{{ endfor }}",
         {{"data", "menu", "items"}, {"p", "label"}},
         {},
         {"p"}},
        // A path met outside the block of its name may still be the name's,
        // as another block of it may be open around a call of it.
        {"{ page.content }{{ for page in site.iter_content.blog }}{{ endfor }}"
         "{ site.iter_content.blog.0.content.x }",
         {{"page", "content"},
          {"site", "iter_content", "blog"},
          {"site", "iter_content", "blog", "0", "content"}},
         {},
         {"page"},
         5},
        {"{{ with site as s }}{ s.config }{{ endwith }}{ @root }",
         {{}, {"s", "config"}, {"site"}},
         {},
         {"s"}},
        // Called with the root, the callee says what it reads; with a value,
        // it reads no more than that value.
        {"{{ call part with @root }}{{ call item with page.data }}",
         {{"page", "data"}},
         {{"part", true}, {"item", false}}},
    };
    for (const Case& c : cases) {
        auto compiled = layout::compile_template(c.text);
        // Needed before the dereference below, since the result holds a template only if compiling
        // succeeded.
        ASSERT_TRUE(compiled) << c.text;
        layout::Reach reach = layout::reach_of(*compiled, c.steps);
        EXPECT_EQ(reach.paths, c.paths) << c.text;
        EXPECT_EQ(reach.calls, c.calls) << c.text;
        EXPECT_EQ(reach.bound, c.bound) << c.text;
    }
}
