// A page body: Tolmi text through lexer, parser and HTML renderer.

#include "tolmi/etolmi.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto html = tolmi::render_markup(body);
    if (!html && html.error().message.empty()) {
        __builtin_trap();
    }
    return 0;
}
