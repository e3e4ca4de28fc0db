#include "unicode/position.hpp"

#include "unicode/utf8.hpp"

#include <algorithm>

namespace unicode {

Position position_at(std::string_view text, std::size_t offset) {
    return position_at(text, offset, Position{});
}

Position position_at(std::string_view text, std::size_t offset, Position from) {
    offset = std::min(offset, text.size());
    Position at = from;
    for (std::size_t i = from.offset; i < offset; ++i) {
        // "\r\n" ends a line at its "\n", a lone "\r" on its own.
        const bool line_end =
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        // The "\r" of "\r\n" counts as a column until its "\n" resets it: in "a\r\nb", offset 2 is
        // column 3.
        if (line_end) {
            ++at.line;
            at.column = 1;
        } else if (!is_continuation_byte(text[i])) {
            ++at.column;
        }
    }
    at.offset = offset;
    return at;
}

} // namespace unicode
