#pragma once

// Private to the code highlighter, in a header of its own for its test.

#include <bitset>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvik {

// The regular expressions of `#match?` as highlight queries write them:
// anchors, characters and classes of them, each perhaps optional or repeated.
// Matched here with no allocation, where std::regex would cost more than all
// else a token takes; an expression beyond these is left to std::regex.
class SimpleRegex {
public:
    // Nothing for an expression beyond these.
    static std::optional<SimpleRegex> compile(std::string_view pattern);
    // Whether the expression matches somewhere in `text`, as std::regex_search says.
    bool search(std::string_view text) const;

private:
    struct Atom {
        std::bitset<256> chars;
        bool optional = false;
        bool repeated = false;
    };
    bool match_from(std::size_t atom, std::string_view text, std::size_t at) const;

    std::vector<Atom> atoms_;
    bool at_start_ = false;
    bool at_end_ = false;
};

} // namespace tarvik
