#pragma once

#include "vok/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The names are printed verbatim by the parser's "Expected token of type"
// message, so they belong to the format's vocabulary.
enum class VokTokenKind {
    Comma,
    Assign,
    Boolean,
    Integer,
    UserString,
    UserComment,
    OpenBracket,
    CloseBracket,
    SectionMarker,
    FloatingPoint,
};

std::string_view kind_name(VokTokenKind kind);

struct VokToken {
    VokTokenKind kind;
    // Present for Boolean, Integer, UserString (possibly empty) and
    // FloatingPoint; absent for every other kind.
    std::optional<std::string> text;
    // Line breaks met outside strings before the token, CR and LF counting one
    // each. Line and columns are informational: no message reads them.
    std::uint64_t line = 0;
    std::uint64_t start_column = 0;
    std::uint64_t end_column = 0;
    // Where the token's first byte stands in the text, in bytes; errors turn
    // it into a line and column when they need one.
    std::size_t offset = 0;
    friend bool operator==(const VokToken&, const VokToken&) = default;
};

// The tokens of a whole text in source order, or the first failure. Positions
// in messages are character indices from 0; bytes that are not UTF-8 are read
// as U+FFFD. A failure stands where its message points, except an unclosed
// string, which stands at its opening quote; an empty text at its start.
std::expected<std::vector<VokToken>, Error> tokenize(std::string_view text);

} // namespace vok
