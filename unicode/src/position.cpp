#include "unicode/position.hpp"

#include <algorithm>

namespace unicode {
namespace {

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

} // namespace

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
        if (line_end) {
            ++at.line;
            at.column = 1;
        } else if (!is_continuation(text[i])) {
            ++at.column;
        }
    }
    at.offset = offset;
    return at;
}

} // namespace unicode
