#pragma once

#include "tuv/error.hpp"
#include "tuv/lexer.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tuv {

struct Argument {
    std::string name;
    std::string description;
    bool takes_data = false;
    friend bool operator==(const Argument&, const Argument&) = default;
};

struct ParsedArgument {
    std::string name;
    std::optional<std::string> data_text; // present exactly for data-taking arguments
    friend bool operator==(const ParsedArgument&, const ParsedArgument&) = default;
};

// Matches tokens against the declared arguments, in token order. Stops at the
// first failing token.
std::expected<std::vector<ParsedArgument>, Error>
parse_arguments(const std::vector<ArgToken>& tokens, const std::vector<Argument>& declared);

} // namespace tuv
