#pragma once

#include <string>

namespace tolmi {

// Every failure of the markup library: one complete message, no prefix.
struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace tolmi
