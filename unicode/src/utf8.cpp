#include "unicode/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace unicode {
namespace {

// Most text is ASCII: the length of the leading run of bytes below 0x80,
// checked a word at a time.
std::size_t ascii_prefix(std::string_view bytes, std::size_t i) {
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (i + 16 <= size) {
        std::uint64_t a, b;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, data + i + 8, 8);
        if (((a | b) & high_bits) != 0) {
            break;
        }
        i += 16;
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80) {
        ++i;
    }
    return i;
}

// Length of the valid sequence starting at bytes[i] and its code point, or a
// length of 0 with `bad` holding the length of the maximal invalid subpart
// (at least 1), which is what a lossy decoder replaces with one U+FFFD.
struct Step {
    std::size_t length;
    char32_t code_point;
};

Step next(std::string_view bytes, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        return {1, b0};
    }
    std::size_t need;
    char32_t cp;
    std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {0, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= bytes.size()) {
            return {0, static_cast<char32_t>(k)};
        }
        std::uint8_t b = byte(i + k);
        std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            return {0, static_cast<char32_t>(k)};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {need + 1, cp};
}

} // namespace

namespace {

// The one decoding loop: strict decoding gives up at the first invalid
// sequence, lossy decoding puts one U+FFFD in its place and goes on.
template <bool lossy> std::optional<std::u32string> decode_with(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = ascii_prefix(bytes, i);
        for (; i < end; ++i) {
            out.push_back(static_cast<unsigned char>(bytes[i]));
        }
        if (i == bytes.size()) {
            break;
        }
        Step s = next(bytes, i);
        if (s.length != 0) {
            out.push_back(s.code_point);
            i += s.length;
        } else if constexpr (lossy) {
            out.push_back(replacement_character);
            i += s.code_point;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::optional<std::u32string> decode(std::string_view bytes) {
    return decode_with<false>(bytes);
}

std::u32string decode_lossy(std::string_view bytes) {
    return *decode_with<true>(bytes);
}

std::vector<std::size_t> lossy_offsets(std::string_view bytes) {
    std::vector<std::size_t> offsets;
    offsets.reserve(bytes.size() + 1);
    for (std::size_t i = 0; i < bytes.size();) {
        offsets.push_back(i);
        Step s = next(bytes, i);
        i += s.length != 0 ? s.length : s.code_point;
    }
    offsets.push_back(bytes.size());
    return offsets;
}

std::size_t valid_prefix(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        i = ascii_prefix(bytes, i);
        if (i == bytes.size()) {
            break;
        }
        Step s = next(bytes, i);
        if (s.length == 0) {
            return i;
        }
        i += s.length;
    }
    return bytes.size();
}

bool is_valid(std::string_view bytes) {
    return valid_prefix(bytes) == bytes.size();
}

std::string to_lossy(std::string_view bytes) {
    if (is_valid(bytes)) {
        return std::string(bytes);
    }
    return encode(decode_lossy(bytes));
}

std::size_t count_characters(std::string_view valid_bytes) {
    std::size_t continuations = 0;
    std::size_t i = 0;
    const char* data = valid_bytes.data();
    // A word at a time: every text run, string and comment passes through here.
    for (; i + 8 <= valid_bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        // 10xxxxxx: the top bit set and the next one clear. The flags, moved
        // to the low bit of each byte, are summed by one multiply.
        const std::uint64_t flags = (word & ~(word << 1) & 0x8080808080808080ULL) >> 7;
        continuations += (flags * 0x0101010101010101ULL) >> 56;
    }
    for (; i < valid_bytes.size(); ++i) {
        continuations += is_continuation_byte(data[i]);
    }
    return valid_bytes.size() - continuations;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        append_utf8(out, c);
    }
    return out;
}

} // namespace unicode
