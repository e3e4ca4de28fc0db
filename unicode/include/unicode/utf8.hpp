#pragma once

// UTF-8 decoding and encoding shared by every library of the project. Text is
// UTF-8 everywhere; where a language counts characters, it decodes once with
// these functions and works on code points.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace unicode {

inline constexpr char32_t replacement_character = U'\uFFFD';

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). Gives nothing when the bytes are not valid UTF-8.
std::optional<std::u32string> decode(std::string_view bytes);

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::u32string decode_lossy(std::string_view bytes);

// Where each character of decode_lossy(bytes) begins in `bytes`, then
// bytes.size(): the way back from a character of decoded text to its bytes.
std::vector<std::size_t> lossy_offsets(std::string_view bytes);

bool is_valid(std::string_view bytes);

// How many bytes at the start of `bytes` are valid UTF-8: where the first
// sequence that is not begins, or bytes.size().
std::size_t valid_prefix(std::string_view bytes);

// The bytes with every maximal invalid subsequence replaced by U+FFFD; valid
// text comes back unchanged. Used wherever a path or argument is shown.
std::string to_lossy(std::string_view bytes);

// A byte 10xxxxxx, which goes on a character begun before it.
constexpr bool is_continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// Characters in valid UTF-8 text, counted without decoding: every byte but a
// continuation byte begins one.
std::size_t count_characters(std::string_view valid_bytes);

void append_utf8(std::string& out, char32_t c);
std::string encode(std::u32string_view text);

} // namespace unicode
