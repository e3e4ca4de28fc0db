#pragma once

#include <string>

namespace vok {

// Every failure of the VOK package: one complete message, no prefix.
struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace vok
