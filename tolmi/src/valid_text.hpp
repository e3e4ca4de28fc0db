#pragma once

// Entry points for text the caller has already checked to be valid UTF-8,
// shared by the library's sources only: they skip the check that the public
// functions make, and read any other bytes wrongly.

#include "tolmi/error.hpp"
#include "tolmi/lexer.hpp"

#include <expected>
#include <string_view>
#include <vector>

namespace tolmi::detail {

std::expected<std::vector<Token>, Error> lex_valid_utf8(std::string_view utf8);

} // namespace tolmi::detail
