// A whole content document: front matter, separator and body.

#include "tolmi/etolmi.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto content = tolmi::parse_content(text);
    if (!content && content.error().message.empty()) {
        __builtin_trap();
    }
    return 0;
}
