#pragma once

#include <string>

namespace layout {

// Every failure of the layout engine: the complete message, positions
// included, with no prefix of the caller's.
struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace layout
