#pragma once

#include <string>

namespace tuv {

// Every failure of the command-line library: one complete message, no prefix.
struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace tuv
