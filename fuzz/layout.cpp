// A layout file: compiled, then rendered against a fixed tree shaped like a
// page's context (data, page, site), registered under the name "page" so that
// "{{ call page with ... }}" reaches the layout itself.
//
// The engine's default bounds let a hostile layout run for seconds before it
// is stopped; tighter ones here keep every input well under the fuzzer's
// one-second timeout while still reaching the code that enforces them.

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
    auto compiled = engine.compile_template("page", text);
    if (!compiled) {
        if (compiled.error().message.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    auto html = engine.render_template("page", root);
    if (!html && html.error().message.empty()) {
        __builtin_trap();
    }
    return 0;
}
