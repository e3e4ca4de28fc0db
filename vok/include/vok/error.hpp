#pragma once

#include "unicode/position.hpp"

#include <optional>
#include <string>

namespace vok {

// Every failure of the VOK package: one complete message, no prefix, and
// where it happened in the text that was read, when there is such a place
// (a reader handed tokens or nodes without their text has none to give).
// Two errors are equal when they say the same; the place is extra data.
struct Error {
    std::string message;
    std::optional<unicode::Position> position = std::nullopt;
    friend bool operator==(const Error& a, const Error& b) { return a.message == b.message; }
};

} // namespace vok
