#pragma once

// Where something stands in a text, as data, so that a tool can point at it
// without reading a message.

#include <cstddef>
#include <string_view>

namespace unicode {

// The byte offset from the start of the text, and the line and column there,
// both counted from 1; the column counts characters (code points), not bytes.
struct Position {
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t column = 1;
    friend bool operator==(const Position&, const Position&) = default;
};

// The position of byte `offset` in `text` (an offset past the end stands at
// the end). Lines end at "\n", "\r\n" or a lone "\r", as editors see them;
// a byte that does not start a UTF-8 sequence is not counted as a character
// of its own.
Position position_at(std::string_view text, std::size_t offset);

// The same, counted on from `from`, a position of `text` at or before
// `offset`: positions asked for in the order of the text cost one reading of
// it in all, not one each.
Position position_at(std::string_view text, std::size_t offset, Position from);

} // namespace unicode
