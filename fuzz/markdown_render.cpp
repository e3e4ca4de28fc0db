// A Markdown page body through md4c's parser and our renderer on its
// callbacks. Text that is UTF-8 gives HTML that is UTF-8, and no two headings
// of a page without raw HTML share an id.

#include "check.hpp"
#include "highlight.hpp"
#include "markdown.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (!tarvik::markdown_available) {
        return 0;
    }
    std::string html;
    tarvik::HighlightScratch code;
    tarvik::render_markdown(body, html, code);
    if (unicode::is_valid(body)) {
        fuzz::require(unicode::is_valid(html));
    }
    // Raw HTML passes through as written and may hold any heading tag of
    // its own; only the renderer's headings are checked.
    if (body.find('<') != std::string_view::npos) {
        return 0;
    }
    std::set<std::string_view> ids;
    const std::string_view text(html);
    for (std::size_t at = text.find("<h"); at != std::string_view::npos;
         at = text.find("<h", at + 1)) {
        // A heading's tag as the renderer writes it: "<hN id="...">".
        if (at + 8 > text.size() || text[at + 2] < '1' || text[at + 2] > '6' ||
            text.substr(at + 3, 5) != " id=\"") {
            continue;
        }
        const std::size_t begin = at + 8;
        const std::size_t end = text.find('"', begin);
        fuzz::require(end != std::string_view::npos);
        fuzz::require(ids.insert(text.substr(begin, end - begin)).second);
    }
    return 0;
}
