#pragma once

#include "unicode/position.hpp"

#include <optional>
#include <string>

namespace layout {

// Every failure of the layout engine: the complete message, positions
// included, with no prefix of the caller's. Beside it, as data: where in the
// template's text it happened (the place the message names, or the tag that
// failed when the message names none), and the name of that template as the
// engine knows it (empty for a text compiled without a name). Two errors are
// equal when they say the same.
struct Error {
    std::string message;
    std::optional<unicode::Position> position = std::nullopt;
    std::string template_name = {};
    friend bool operator==(const Error& a, const Error& b) { return a.message == b.message; }
};

} // namespace layout
