#pragma once

// Every message the markup library can give, in one place. They are shown to
// users as they stand, so they must not be reworded.

#include <string_view>

namespace tolmi::messages {

// lexer
inline constexpr std::string_view empty_input = "The supplied string cannot be empty.";

// parser
inline constexpr std::string_view empty_token_stream = "Token stream cannot be empty.";
inline constexpr std::string_view end_of_token_stream = "Unexpected end of token stream.";
// "Expected a token of type \"<Kind>\"!", composed around the kind's name.
inline constexpr std::string_view expected_kind_before = "Expected a token of type \"";
inline constexpr std::string_view expected_kind_after = "\"!";
inline constexpr std::string_view expected_heading_marker = "Expected a heading marker.";
inline constexpr std::string_view empty_paragraph = "Empty paragraph.";
inline constexpr std::string_view expected_inline = "Expected an inline element.";
inline constexpr std::string_view expected_linked_item = "Expected a linked item.";
inline constexpr std::string_view expected_alt = "Expected \"alt\" text.";
inline constexpr std::string_view expected_link_text = "Expected link text.";
inline constexpr std::string_view expected_url = "Expected a URL.";
inline constexpr std::string_view expected_code = "Expected code.";
// Spelled out with the limit, kept equal to max_nesting_depth by a
// static_assert in the grammar.
inline constexpr std::string_view nested_too_deeply =
    "Inline elements are nested too deeply (more than 256 levels).";

// renderer
inline constexpr std::string_view empty_statements = "Statement vector cannot be empty.";
inline constexpr std::string_view unexpected_statement = "Unexpected statement type.";

// content documents
inline constexpr std::string_view not_deserializable = "Could not deserialize string.";

} // namespace tolmi::messages
