// A Markdown page body through md4c's parser and our renderer on its
// callbacks. Text that is UTF-8 gives HTML that is UTF-8, and no two headings
// of a page without raw HTML share an id.

#include "check.hpp"
#include "highlight.hpp"
#include "markdown.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

// Poisoning is a no-op without AddressSanitizer.
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(begin, size) ((void)(begin), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(begin, size) ((void)(begin), (void)(size))
#endif

namespace {

// The input as the parser is given it, with a NUL after its text as the
// program's bodies have, and then an unmapped page: a read past that NUL
// faults at once, though the parser library is built without sanitizers.
// Under AddressSanitizer the bytes before the text are poisoned too.
class Fenced {
public:
    Fenced(const uint8_t* data, size_t size) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        length_ = (size + 1 + page - 1) / page * page + page;
        void* map =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        fuzz::require(map != MAP_FAILED);
        map_ = static_cast<char*>(map);
        char* fence = map_ + length_ - page;
        fuzz::require(mprotect(fence, page, PROT_NONE) == 0);
        char* text = fence - size - 1;
        ASAN_POISON_MEMORY_REGION(map_, static_cast<size_t>(text - map_));
        if (size > 0) {
            std::memcpy(text, data, size);
        }
        text[size] = '\0';
        text_ = std::string_view(text, size);
    }
    Fenced(const Fenced&) = delete;
    Fenced& operator=(const Fenced&) = delete;
    ~Fenced() {
        ASAN_UNPOISON_MEMORY_REGION(map_, length_);
        munmap(map_, length_);
    }
    std::string_view text() const { return text_; }

private:
    char* map_;
    size_t length_;
    std::string_view text_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!tarvik::markdown_available) {
        return 0;
    }
    const Fenced fenced(data, size);
    const std::string_view body = fenced.text();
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
