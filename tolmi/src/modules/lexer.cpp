#include "tolmi/lexer.hpp"

#include "../messages.hpp"
#include "../valid_text.hpp"
#include "unicode/utf8.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolmi {

std::string_view kind_name(TokenKind kind) {
    switch (kind) {
    case TokenKind::NewLine:
        return "NewLine";
    case TokenKind::Squiggly:
        return "Squiggly";
    case TokenKind::BoldText:
        return "BoldText";
    case TokenKind::OpenAngle:
        return "OpenAngle";
    case TokenKind::LinkMarker:
        return "LinkMarker";
    case TokenKind::CloseAngle:
        return "CloseAngle";
    case TokenKind::ItalicText:
        return "ItalicText";
    case TokenKind::OpenSquare:
        return "OpenSquare";
    case TokenKind::UserString:
        return "UserString";
    case TokenKind::ImageMarker:
        return "ImageMarker";
    case TokenKind::UserComment:
        return "UserComment";
    case TokenKind::CloseSquare:
        return "CloseSquare";
    case TokenKind::OpenBracket:
        return "OpenBracket";
    case TokenKind::CloseBracket:
        return "CloseBracket";
    case TokenKind::HeadingMarker:
        return "HeadingMarker";
    }
    return "?";
}

namespace {

// The characters that end a text run, as a table: scanning running text is
// the lexer's inner loop, and a table costs one load per character where a
// call to a switch costs a branch tree.
constexpr std::array<bool, 128> run_enders = [] {
    std::array<bool, 128> table{};
    for (char c : std::string_view("\n\r#$%()*<>[]_")) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

bool continues_text(char32_t c) {
    return c >= run_enders.size() || !run_enders[c];
}

// The same for bytes of valid UTF-8: every byte of a multi-byte character
// continues a run.
constexpr std::array<bool, 256> byte_ends_run = [] {
    std::array<bool, 256> table{};
    for (std::size_t b = 0; b < run_enders.size(); ++b) {
        table[b] = run_enders[b];
    }
    return table;
}();

// The kind of each character that is a token by itself. "<" is left out:
// whether it opens a heading marker depends on the next character. A table,
// as above: this is asked once per token.
constexpr std::uint8_t not_a_marker = 0xFF;
constexpr std::array<std::uint8_t, 128> marker_kinds = [] {
    std::array<std::uint8_t, 128> table{};
    table.fill(not_a_marker);
    const std::pair<char, TokenKind> markers[] = {
        {'~', TokenKind::Squiggly},    {'%', TokenKind::LinkMarker},
        {'$', TokenKind::ImageMarker}, {'>', TokenKind::CloseAngle},
        {'(', TokenKind::OpenBracket}, {'[', TokenKind::OpenSquare},
        {']', TokenKind::CloseSquare}, {')', TokenKind::CloseBracket},
        {'*', TokenKind::ItalicText},  {'_', TokenKind::BoldText},
    };
    for (auto [c, kind] : markers) {
        table[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(kind);
    }
    return table;
}();

inline std::optional<TokenKind> single_marker(char32_t c) {
    if (c >= marker_kinds.size() || marker_kinds[c] == not_a_marker) {
        return std::nullopt;
    }
    return static_cast<TokenKind>(marker_kinds[c]);
}

// The lexer reads its input through one of two views. Indexes are positions
// in the view; a view finds where a text run or a line ends, counts the
// characters of a range for the columns, and copies out the text of a range.

struct DecodedText {
    std::u32string_view chars;

    std::size_t size() const { return chars.size(); }
    char32_t operator[](std::size_t i) const { return chars[i]; }
    std::size_t run_end(std::size_t from) const {
        while (from < chars.size() && continues_text(chars[from])) {
            ++from;
        }
        return from;
    }
    std::size_t line_end(std::size_t from) const {
        std::size_t at = chars.find(U'\n', from);
        return at == std::u32string_view::npos ? chars.size() : at;
    }
    std::uint64_t characters(std::size_t from, std::size_t to) const { return to - from; }
    std::string text(std::size_t from, std::size_t to) const {
        std::string out;
        out.reserve(to - from); // exact for ASCII, a first guess otherwise
        for (std::size_t k = from; k < to; ++k) {
            unicode::append_utf8(out, chars[k]);
        }
        return out;
    }
};

// Valid UTF-8, read byte by byte. Every marker is ASCII and every byte of a
// multi-byte character is at least 0x80, which continues a text run, so the
// bytes classify exactly as the characters they spell.
struct Utf8Text {
    std::string_view bytes;

    std::size_t size() const { return bytes.size(); }
    char32_t operator[](std::size_t i) const { return static_cast<unsigned char>(bytes[i]); }
    // Every byte that ends a run is below 0x60 and none is a space, so words
    // of lower-case letters, spaces and multi-byte characters are passed over
    // eight bytes at a time; the table decides on the few other bytes.
    std::size_t run_end(std::size_t from) const {
        const std::size_t n = bytes.size();
#if defined(__SSE2__)
        // The same filter sixteen bytes at a time, and every byte it lets
        // through is looked up in the same word before moving on.
        const __m128i last_candidate = _mm_set1_epi8(0x5F);
        const __m128i space = _mm_set1_epi8(' ');
        while (from + 16 <= n) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(chunk, last_candidate), chunk);
            auto maybe = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(chunk, space), low)));
            while (maybe != 0) {
                const std::size_t at = from + static_cast<std::size_t>(std::countr_zero(maybe));
                if (byte_ends_run[static_cast<unsigned char>(bytes[at])]) {
                    return at;
                }
                maybe &= maybe - 1;
            }
            from += 16;
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t high = 0x8080808080808080ULL;
            while (from + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + from, 8);
                const std::uint64_t low7 = word & ~high;
                const std::uint64_t below = ~(low7 + 0x20 * ones) & ~word & high;
                const std::uint64_t other = word ^ (0x20 * ones);
                const std::uint64_t space = ~((other & ~high) + ~high) & ~other & high;
                const std::uint64_t maybe = below & ~space;
                if (maybe == 0) {
                    from += 8;
                    continue;
                }
                from += static_cast<std::size_t>(std::countr_zero(maybe)) / 8;
                if (byte_ends_run[static_cast<unsigned char>(bytes[from])]) {
                    return from;
                }
                ++from;
            }
        }
        while (from < n && !byte_ends_run[static_cast<unsigned char>(bytes[from])]) {
            ++from;
        }
        return from;
    }
    std::size_t line_end(std::size_t from) const {
        std::size_t at = bytes.find('\n', from);
        return at == std::string_view::npos ? bytes.size() : at;
    }
    std::uint64_t characters(std::size_t from, std::size_t to) const {
        return unicode::count_characters(bytes.substr(from, to - from));
    }
    std::string text(std::size_t from, std::size_t to) const {
        return std::string(bytes.substr(from, to - from));
    }
};

template <class Source> std::expected<std::vector<Token>, Error> lex_source(const Source& text) {
    if (text.size() == 0) {
        return std::unexpected(Error{std::string(messages::empty_input)});
    }
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 8 + 16); // about one token per word of running text
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char32_t c = text[i];
        const Position start{line, column};
        if (auto kind = single_marker(c)) {
            tokens.push_back(Token{*kind, std::nullopt, start, start});
            ++i;
            ++column;
        } else if (c == U'<') {
            if (i + 1 < n && text[i + 1] == U'3') {
                tokens.push_back(Token{TokenKind::HeadingMarker, std::nullopt, start,
                                       Position{line, column + 1}});
                i += 2;
                column += 2;
            } else {
                tokens.push_back(Token{TokenKind::OpenAngle, std::nullopt, start, start});
                ++i;
                ++column;
            }
        } else if (c == U'\r' && i + 1 < n && text[i + 1] == U'\n') {
            tokens.push_back(
                Token{TokenKind::NewLine, std::nullopt, start, Position{line, column + 1}});
            i += 2;
            ++line;
            column = 0;
        } else if (c == U'\n' || c == U'\r') {
            tokens.push_back(Token{TokenKind::NewLine, std::nullopt, start, start});
            ++i;
            ++line;
            column = 0;
        } else {
            // A comment runs to the line feed (a carriage return stays in it);
            // a text run to the first character that could be a marker.
            const bool comment = c == U'#';
            const std::size_t j = comment ? text.line_end(i + 1) : text.run_end(i + 1);
            const std::uint64_t count = text.characters(i, j);
            tokens.push_back(Token{comment ? TokenKind::UserComment : TokenKind::UserString,
                                   text.text(i, j), start, Position{line, column + count}});
            i = j;
            column += count;
        }
    }
    return tokens;
}

} // namespace

bool is_text_char(char32_t c) {
    return continues_text(c);
}

std::expected<std::vector<Token>, Error> lex(std::u32string_view text) {
    return lex_source(DecodedText{text});
}

std::expected<std::vector<Token>, Error> lex(std::string_view utf8) {
    if (unicode::is_valid(utf8)) {
        return lex_source(Utf8Text{utf8});
    }
    const std::u32string chars = unicode::decode_lossy(utf8);
    return lex_source(DecodedText{chars});
}

namespace detail {

std::expected<std::vector<Token>, Error> lex_valid_utf8(std::string_view utf8) {
    return lex_source(Utf8Text{utf8});
}

// lex_source's loop without the positions, which nothing after the lexer of
// a page body looks at; the tokens are the same.
std::expected<void, Error> lex_pieces(std::string_view utf8, std::vector<Piece>& pieces) {
    pieces.clear();
    if (utf8.empty()) {
        return std::unexpected(Error{std::string(messages::empty_input)});
    }
    const Utf8Text text{utf8};
    pieces.reserve(utf8.size() / 8 + 16); // as lex_source
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const char c = utf8[i];
        if (auto kind = single_marker(static_cast<unsigned char>(c))) {
            pieces.push_back(Piece{*kind, {}});
            ++i;
        } else if (c == '<') {
            const bool heading = i + 1 < n && utf8[i + 1] == '3';
            pieces.push_back(Piece{heading ? TokenKind::HeadingMarker : TokenKind::OpenAngle, {}});
            i += heading ? 2 : 1;
        } else if (c == '\r' || c == '\n') {
            pieces.push_back(Piece{TokenKind::NewLine, {}});
            i += c == '\r' && i + 1 < n && utf8[i + 1] == '\n' ? 2 : 1;
        } else {
            const bool comment = c == '#';
            const std::size_t j = comment ? text.line_end(i + 1) : text.run_end(i + 1);
            pieces.push_back(Piece{comment ? TokenKind::UserComment : TokenKind::UserString,
                                   utf8.substr(i, j - i)});
            i = j;
        }
    }
    return {};
}

} // namespace detail

} // namespace tolmi
