/*
 * Holds the message texts as constants, and as small functions where a number, name or kind has to
 * be worked in. The functions put the varying part between fixed pieces with unicode::framed and
 * return a new string, while the constants are views of literals and cost nothing until an Error
 * copies them. Position data stays out of these texts except for the lexer's character index; the
 * rest travels in Error. Since two Errors are equal when their messages are, changing a text also
 * changes which errors compare equal.
 */
#pragma once

// Every text the VOK package reports, in one place. The spellings and the
// endings of the three end-of-stream messages (exclamation mark, colon, full
// stop) are part of the format and must stay as they are.

#include "unicode/text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vok::messages {

// Lexer
inline constexpr std::string_view empty_text = "The supplied string cannot be empty.";
inline constexpr std::string_view unclosed_string = "Unexpected end of token stream!";
// The lexer passes a character index from 0, not a byte offset. For 1.2.3 at the very start of a
// text it passes 5, the index just past the run of digits and points.
inline std::string unexpected_character(std::uint64_t position) {
    return unicode::framed("Unexepected character at position \"", std::to_string(position), "\"!");
}

// Parser
inline constexpr std::string_view empty_token_stream = "Token stream cannot be empty.";
inline constexpr std::string_view peek_past_end = "Unexpected end of token stream:";
inline constexpr std::string_view expect_past_end = "Unexpected end of token stream.";
// Takes the kind already spelled out, so Comma gives: Expected token of type "Comma"!
inline std::string expected_token(std::string_view kind) {
    return unicode::framed("Expected token of type \"", kind, "\"!");
}
inline constexpr std::string_view expected_statement =
    "Expected a string and then an assignment smybol.";
inline constexpr std::string_view unexpected_value_token = "Unexpected value token.";
inline constexpr std::string_view unexpected_token = "Unexpected token.";
inline constexpr std::string_view expected_array =
    "Expected a string, an assignment smybol, and an open square bracket.";
inline constexpr std::string_view integer_too_large = "number too large to fit in target type";
// The number readers' own texts, for token texts the lexer never makes.
inline constexpr std::string_view integer_empty = "cannot parse integer from empty string";
inline constexpr std::string_view integer_invalid_digit = "invalid digit found in string";
inline constexpr std::string_view float_empty = "cannot parse float from empty string";
inline constexpr std::string_view float_invalid = "invalid float literal";
inline constexpr std::string_view empty_key = "Received an empty key.";
inline constexpr std::string_view empty_value = "Received an empty value.";
inline constexpr std::string_view empty_element = "Received an empty string.";
inline constexpr std::string_view unknown_boolean = "Received an unknown boolean string.";
inline std::string nested_too_deeply(std::size_t limit) {
    return unicode::framed("Sections are nested too deeply (more than ", std::to_string(limit),
                           " levels).");
}

// Typed reading
inline constexpr std::string_view empty_ast = "AST cannot be empty.";
// Reported when a value is asked for while no key is pending, for instance on a second read after
// one next_key.
inline constexpr std::string_view value_without_key = "Value accessed without key";
inline std::string missing_field(std::string_view name) {
    return unicode::framed("missing field `", name, "`");
}
inline std::string duplicate_field(std::string_view name) {
    return unicode::framed("duplicate field `", name, "`");
}
// Joins two phrases from the group below or from the reader: found "integer `5`" and expected "a
// string" give: invalid type: integer `5`, expected a string.
inline std::string invalid_type(std::string_view found, std::string_view expected) {
    std::string s = unicode::framed("invalid type: ", found, ", expected ");
    s += expected;
    return s;
}
// The expected phrases carry their article and the found ones do not, because invalid_type inserts
// both unchanged: invalid type: map, expected a string.
inline constexpr std::string_view expected_string = "a string";
inline constexpr std::string_view expected_sequence = "a sequence";
inline constexpr std::string_view expected_map = "a map";
inline constexpr std::string_view found_sequence = "sequence";
inline constexpr std::string_view found_map = "map";

} // namespace vok::messages
