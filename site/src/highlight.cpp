#include "highlight.hpp"

namespace tarvik {

namespace {

// The escaped text goes out in runs between the characters that need an
// entity, which is most of a code block's bytes copied at once.
void append_escaped(std::string_view text, std::string& out) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            continue;
        }
        out.append(text, run, i - run);
        out += entity;
        run = i + 1;
    }
    out.append(text, run);
}

} // namespace

void highlight_code(std::string_view language, std::string_view code, std::string& out) {
    (void)language;
    append_escaped(code, out);
}

bool highlights(std::string_view language) {
    (void)language;
    return false;
}

} // namespace tarvik
