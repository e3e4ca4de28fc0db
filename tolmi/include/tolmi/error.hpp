#pragma once

#include "unicode/position.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tolmi {

// Which text an error's position counts in: markup lexed or parsed alone, or
// a content document as a whole, its front matter or its body. The positions
// of a document's errors count in the whole document text, whatever part
// they are in.
enum class Part : std::uint8_t {
    Markup,
    Document,
    FrontMatter,
    Body,
};

// Every failure of the markup library: one complete message, no prefix, and
// where it happened. The position is that of the token where the reading
// stopped (the end of the text when none was left); it is absent only for
// trees built by hand, which have no text. In text that is not UTF-8 it
// counts in the text with each bad sequence replaced by U+FFFD.
struct Error {
    std::string message;
    std::optional<unicode::Position> position;
    Part part = Part::Markup;
    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace tolmi
