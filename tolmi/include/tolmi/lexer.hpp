#pragma once

#include "tolmi/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmi {

// The numbering is stable; the names appear in the parser's messages.
enum class TokenKind : std::uint8_t {
    NewLine,
    Squiggly,
    BoldText,
    OpenAngle,
    LinkMarker,
    CloseAngle,
    ItalicText,
    OpenSquare,
    UserString,
    ImageMarker,
    UserComment,
    CloseSquare,
    OpenBracket,
    CloseBracket,
    HeadingMarker,
};

std::string_view kind_name(TokenKind kind);

// Line and column are zero-based, columns count characters (code points);
// the offset counts bytes of UTF-8 from the start of the text (of the text
// encoded, when the lexer is given characters).
struct Position {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::size_t offset = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Token {
    TokenKind kind;
    // The text of a UserString, or of a UserComment with its "#"; absent for
    // every other kind.
    std::optional<std::string> value;
    Position start;
    // On the start's line: equal to start for one-character tokens, the
    // second character for "<3" and "\r\n", just past the end for text and
    // comments.
    Position end;
    friend bool operator==(const Token&, const Token&) = default;
};

// Characters that continue a run of text. "~" is one of them: only a "~" that
// starts a token is a list marker.
bool is_text_char(char32_t c);

// Cuts decoded text into tokens. Every character belongs to exactly one
// token, so the only failure is an empty input.
std::expected<std::vector<Token>, Error> lex(std::u32string_view text);
// The same on UTF-8 text, with the same positions in characters. Valid text
// is read in place; bytes that are not UTF-8 become U+FFFD first.
std::expected<std::vector<Token>, Error> lex(std::string_view utf8);

namespace detail {

// A token as the body renderer needs it: no position, and its text as a view
// into the body, so that lexing a body allocates nothing per token. Where it
// stands is where its view starts.
struct Piece {
    TokenKind kind;
    std::string_view text;
};

} // namespace detail

} // namespace tolmi
