// The UTF-8 helpers every reader starts with, against a plain byte-at-a-time
// decoder: the fast paths (ASCII runs checked a word at a time) must agree
// with it on every input, including where a run ends inside a sequence.

#include "check.hpp"
#include "unicode/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Decodes strictly, replacing each maximal subpart of an invalid sequence
// with U+FFFD; `valid` tells whether any replacement was made.
std::u32string reference_decode(std::string_view text, bool& valid) {
    std::u32string out;
    valid = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t need = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.push_back(unicode::replacement_character);
            valid = false;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            if (j >= text.size()) {
                complete = false;
                break;
            }
            const auto n = static_cast<std::uint8_t>(text[j]);
            if (n < (k == 0 ? low : 0x80) || n > (k == 0 ? high : 0xBF)) {
                complete = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        if (complete) {
            out.push_back(c);
        } else {
            out.push_back(unicode::replacement_character);
            valid = false;
        }
        i = j;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool valid = false;
    const std::u32string expected = reference_decode(text, valid);

    fuzz::require(unicode::is_valid(text) == valid);
    fuzz::require(unicode::decode_lossy(text) == expected);
    const auto strict = unicode::decode(text);
    fuzz::require(strict.has_value() == valid);
    if (strict) {
        fuzz::require(*strict == expected);
    }
    const std::string lossy = unicode::to_lossy(text);
    fuzz::require(lossy == unicode::encode(expected));
    fuzz::require(unicode::is_valid(lossy));
    fuzz::require(!valid || lossy == text);
    return 0;
}
