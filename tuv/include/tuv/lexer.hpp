#pragma once

#include <string>
#include <vector>

namespace tuv {

enum class ArgTokenKind {
    Plain, // empty, or not starting with a dash
    Short, // one letter after a single dash
    Long,  // a name after two dashes
};

struct ArgToken {
    ArgTokenKind kind;
    std::string text;
    friend bool operator==(const ArgToken&, const ArgToken&) = default;
};

// Cuts each argument string into tokens; cannot fail. Letters are characters:
// a dash followed by one multi-byte character gives one Short token.
std::vector<ArgToken> tokenize_arguments(const std::vector<std::string>& arguments);

} // namespace tuv
