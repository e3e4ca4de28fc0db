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
        const __m128i spaces = _mm_set1_epi8(' ');
        while (from + 16 <= n) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(chunk, last_candidate), chunk);
            auto maybe = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(chunk, spaces), low)));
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

// The one loop of the lexer, over a text view and into a token sink. Every
// marker is ASCII, so a marker's characters are its bytes in either view.
// A sink takes a marker or a line break with the range it covers, and a
// text run or a comment with its range.
template <class Text, class Sink> void lex_into(const Text& text, Sink& sink) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char32_t c = text[i];
        if (auto kind = single_marker(c)) {
            sink.marker(*kind, i, i + 1);
            ++i;
        } else if (c == U'<') {
            const bool heading = i + 1 < n && text[i + 1] == U'3';
            const std::size_t to = i + (heading ? 2U : 1U);
            sink.marker(heading ? TokenKind::HeadingMarker : TokenKind::OpenAngle, i, to);
            i = to;
        } else if (c == U'\r' || c == U'\n') {
            const std::size_t to = i + (c == U'\r' && i + 1 < n && text[i + 1] == U'\n' ? 2U : 1U);
            sink.line_break(i, to);
            i = to;
        } else {
            // A comment runs to the line feed (a carriage return stays in it);
            // a text run to the first character that could be a marker.
            const bool comment = c == U'#';
            const std::size_t j = comment ? text.line_end(i + 1) : text.run_end(i + 1);
            sink.run(comment ? TokenKind::UserComment : TokenKind::UserString, i, j);
            i = j;
        }
    }
}

// Tokens with their positions, and the text of runs and comments copied out.
template <class Text> class TokenSink {
public:
    TokenSink(const Text& text, std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

    // A marker of one or two characters ends on its last one.
    void marker(TokenKind kind, std::size_t from, std::size_t to) {
        const std::size_t last = to - from - 1;
        tokens_.push_back(
            Token{kind, std::nullopt, here(), Position{line_, column_ + last, offset_ + last}});
        column_ += to - from;
        offset_ += to - from;
    }
    void line_break(std::size_t from, std::size_t to) {
        marker(TokenKind::NewLine, from, to);
        ++line_;
        column_ = 0;
    }
    // Runs and comments end just past their last character.
    void run(TokenKind kind, std::size_t from, std::size_t to) {
        const Position start = here();
        std::string value = text_.text(from, to);
        column_ += text_.characters(from, to);
        offset_ += value.size();
        tokens_.push_back(Token{kind, std::move(value), start, here()});
    }

private:
    Position here() const { return Position{line_, column_, offset_}; }

    const Text& text_;
    std::vector<Token>& tokens_;
    std::uint64_t line_ = 0;
    std::uint64_t column_ = 0;
    std::size_t offset_ = 0;
};

// Views into valid UTF-8, with no position to keep.
class PieceSink {
public:
    PieceSink(std::string_view bytes, std::vector<detail::Piece>& pieces)
        : bytes_(bytes), pieces_(pieces) {}

    void marker(TokenKind kind, std::size_t from, std::size_t to) { run(kind, from, to); }
    void line_break(std::size_t from, std::size_t to) { run(TokenKind::NewLine, from, to); }
    void run(TokenKind kind, std::size_t from, std::size_t to) {
        pieces_.push_back(detail::Piece{kind, std::string_view(bytes_.data() + from, to - from)});
    }

private:
    std::string_view bytes_;
    std::vector<detail::Piece>& pieces_;
};

// About one token per word of running text.
std::size_t tokens_guess(std::size_t size) {
    return size / 8 + 16;
}

template <class Text> std::expected<std::vector<Token>, Error> lex_source(const Text& text) {
    if (text.size() == 0) {
        return std::unexpected(Error{std::string(messages::empty_input), unicode::Position{}});
    }
    std::vector<Token> tokens;
    tokens.reserve(tokens_guess(text.size()));
    TokenSink<Text> sink(text, tokens);
    lex_into(text, sink);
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

std::expected<void, Error> lex_pieces(std::string_view utf8, std::vector<Piece>& pieces) {
    pieces.clear();
    if (utf8.empty()) {
        return std::unexpected(Error{std::string(messages::empty_input), unicode::Position{}});
    }
    pieces.reserve(tokens_guess(utf8.size()));
    PieceSink sink(utf8, pieces);
    lex_into(Utf8Text{utf8}, sink);
    return {};
}

} // namespace detail

} // namespace tolmi
