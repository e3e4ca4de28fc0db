#pragma once

// Entry points for text the caller has already checked to be valid UTF-8,
// shared by the library's sources only: they skip the check that the public
// functions make, and read any other bytes wrongly.

#include "tolmi/error.hpp"
#include "tolmi/lexer.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolmi::detail {

std::expected<std::vector<Token>, Error> lex_valid_utf8(std::string_view utf8);

// The tokens of valid UTF-8 text, into `pieces` (cleared first); fails as lex
// does.
std::expected<void, Error> lex_pieces(std::string_view utf8, std::vector<Piece>& pieces);

// Parses the pieces of `body` and appends their HTML to `out` in one pass,
// with no tree between: the output, and the first error, are those of parse
// followed by render_html_into, with the error's position in the body (a
// body with no statement is refused at its start). On failure `out` holds a
// partial page.
std::expected<void, Error> render_pieces(std::span<const Piece> pieces, std::string_view body,
                                         std::string& out);

} // namespace tolmi::detail
