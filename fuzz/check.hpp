#pragma once

// What every target asserts beyond "no crash": a failure the fuzzer should
// report, not a sanitizer.

#include "unicode/utf8.hpp"

#include <string_view>

namespace fuzz {

inline void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Every message reaches the terminal, so it is never empty and never holds
// bytes that are not UTF-8, whatever the input held.
inline void require_message(std::string_view message) {
    require(!message.empty());
    require(unicode::is_valid(message));
}

} // namespace fuzz
