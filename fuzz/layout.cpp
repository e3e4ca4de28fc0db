// A layout file: compiled, then rendered against a fixed tree shaped like a
// page's context (data, page, site), registered under the name "page" so that
// "{{ call page with ... }}" reaches the layout itself.
//
// The engine's default bounds let a hostile layout run for seconds before it
// is stopped; tighter ones here keep every input well under the fuzzer's
// one-second timeout while still reaching the code that enforces them.

#include "check.hpp"
#include "layout_engine/engine.hpp"
#include "layout_engine/value.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using layout::Value;

Value page(const char* title, const char* url, Value content) {
    return Value::object({
        {"content", content},
        {"data", Value::object({
                     {"description", "About it"},
                     {"layout", "page"},
                     {"title", title},
                     {"user_config", Value::object({{"theme", "dark"}, {"0", "zero"}})},
                 })},
        {"url", url},
    });
}

Value context() {
    Value first = page("A & B", "/blog/first", "<p>Hello</p>");
    Value second = page("Second", "/blog/second", Value());
    return Value::object({
        {"data", Value::object(
                     {{"people",
                       Value::object({{"items", Value::array({
                                                    Value::object({{"name", "Ann"}}),
                                                    Value::object({{"name", "Bo"}, {"role", "x"}}),
                                                })}})}})},
        {"page", first},
        {"site", Value::object({
                     {"config", Value::object({
                                    {"copy_files", Value::array({"assets", "robots.txt"})},
                                    {"dist_dir", "dist"},
                                    {"iter_content", Value::array({"blog", "a.b"})},
                                    {"user_config", Value()},
                                })},
                     {"iter_content", Value::object({{"blog", Value::array({first, second})},
                                                     {"a.b", Value::array({})}})},
                 })},
    });
}

// Twenty thousand steps and 1 MiB of output are far beyond what the fixed
// tree needs for any sensible layout; instrumented, a step costs microseconds.
constexpr layout::Limits fuzz_limits{
    .call_depth = layout::max_call_depth,
    .output_bytes = std::size_t{1} << 20,
    .render_steps = 20'000,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Value root = context();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    layout::LayoutEngine engine;
    engine.add_formatter("unescaped", layout::unescaped_writer());
    engine.set_default_formatter(layout::unescaped_writer());
    engine.set_limits(fuzz_limits);
    // Messages quote pieces of the layout, and the output copies its text, so
    // both are UTF-8 whenever the layout is.
    const bool valid = unicode::is_valid(text);
    auto compiled = engine.compile_template("page", text);
    if (!compiled) {
        fuzz::require(!compiled.error().message.empty());
        fuzz::require(!valid || unicode::is_valid(compiled.error().message));
        return 0;
    }
    auto html = engine.render_template("page", root);
    const std::string& result = html ? *html : html.error().message;
    fuzz::require(html || !result.empty());
    fuzz::require(!valid || unicode::is_valid(result));

    // Rendering leaves nothing behind: the same layout renders the same way.
    auto again = engine.render_template("page", root);
    fuzz::require(html.has_value() == again.has_value());
    fuzz::require(result == (again ? *again : again.error().message));
    return 0;
}
