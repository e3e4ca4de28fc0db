// A whole content document: front matter, separator and body. Whatever the
// bytes, the page's texts come out as UTF-8.

#include "check.hpp"
#include "tolmi/etolmi.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto content = tolmi::parse_content(text);
    if (!content) {
        fuzz::require_message(content.error().message);
        return 0;
    }
    const tolmi::FrontMatter& fm = content->front_matter;
    fuzz::require(unicode::is_valid(fm.title) && unicode::is_valid(fm.layout) &&
                  unicode::is_valid(fm.description));
    if (content->html) {
        fuzz::require(unicode::is_valid(*content->html));
    }
    return 0;
}
