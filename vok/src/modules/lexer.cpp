#include "vok/lexer.hpp"

#include "../messages.hpp"
#include "unicode/position.hpp"
#include "unicode/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vok {
namespace {

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// The lexer reads its input through one of two views. Every character that
// decides a token is ASCII, and every byte of a multi-byte character is at
// least 0x80, so valid UTF-8 is lexed byte by byte in place; only text that
// is not UTF-8 is decoded first, with U+FFFD for what cannot be read.
// Indexes are positions in the view; positions in tokens and messages count
// characters, which a view counts for a range.

struct DecodedText {
    std::u32string_view chars;
    std::vector<std::size_t> offsets; // of each character in the bytes, then their size

    std::size_t size() const { return chars.size(); }
    char32_t operator[](std::size_t i) const { return chars[i]; }
    std::size_t find(char32_t c, std::size_t from) const {
        std::size_t at = chars.find(c, from);
        return at == std::u32string_view::npos ? chars.size() : at;
    }
    std::uint64_t characters(std::size_t from, std::size_t to) const { return to - from; }
    std::string text(std::size_t from, std::size_t to) const {
        return unicode::encode(chars.substr(from, to - from));
    }
    std::size_t byte_offset(std::size_t i) const { return offsets[i]; }
};

struct Utf8Text {
    std::string_view bytes;

    std::size_t size() const { return bytes.size(); }
    char32_t operator[](std::size_t i) const { return static_cast<unsigned char>(bytes[i]); }
    std::size_t find(char c, std::size_t from) const {
        std::size_t at = bytes.find(c, from);
        return at == std::string_view::npos ? bytes.size() : at;
    }
    std::uint64_t characters(std::size_t from, std::size_t to) const {
        return unicode::count_characters(bytes.substr(from, to - from));
    }
    std::string text(std::size_t from, std::size_t to) const {
        return std::string(bytes.substr(from, to - from));
    }
    std::size_t byte_offset(std::size_t i) const { return i; }
};

template <class Source> class Lexer {
public:
    // `bytes` is the text as given, which positions of errors count in.
    Lexer(const Source& text, std::string_view bytes) : text_(text), bytes_(bytes) {}

    std::expected<std::vector<VokToken>, Error> run() {
        std::vector<VokToken> tokens;
        const std::size_t n = text_.size();
        tokens.reserve(n / 8 + 4); // a key, an arrow and a value take a dozen characters or more
        while (p_ < n) {
            char32_t c = text_[p_];
            switch (c) {
            case U' ':
            case U'\t':
                advance(1, 1);
                break;
            case U'\n':
            case U'\r':
                ++line_;
                column_ = 0;
                ++p_;
                ++character_;
                break;
            case U'"': {
                std::size_t close = text_.find('"', p_ + 1);
                if (close == n) {
                    return fail(messages::unclosed_string, p_);
                }
                tokens.push_back(make(VokTokenKind::UserString, text_.text(p_ + 1, close),
                                      close + 1 - p_, text_.characters(p_, close + 1)));
                break;
            }
            case U'#': {
                std::size_t end = p_ + 1;
                while (end < n && text_[end] != U'\n' && text_[end] != U'\r') {
                    ++end;
                }
                tokens.push_back(make(VokTokenKind::UserComment, std::nullopt, end - p_,
                                      text_.characters(p_, end)));
                break;
            }
            case U',':
                tokens.push_back(make(VokTokenKind::Comma, std::nullopt, 1, 1));
                break;
            case U'[':
                tokens.push_back(make(VokTokenKind::OpenBracket, std::nullopt, 1, 1));
                break;
            case U']':
                tokens.push_back(make(VokTokenKind::CloseBracket, std::nullopt, 1, 1));
                break;
            case U'|':
                tokens.push_back(make(VokTokenKind::SectionMarker, std::nullopt, 1, 1));
                break;
            case U'>':
                if (!follows("~<")) {
                    return fail(messages::unexpected_character(character_), p_);
                }
                tokens.push_back(make(VokTokenKind::Assign, std::nullopt, 3, 3));
                break;
            case U't':
                if (!follows("rue")) {
                    return fail(messages::unexpected_character(character_), p_);
                }
                tokens.push_back(make(VokTokenKind::Boolean, "true", 4, 4));
                break;
            case U'f':
                if (!follows("alse")) {
                    return fail(messages::unexpected_character(character_), p_);
                }
                tokens.push_back(make(VokTokenKind::Boolean, "false", 5, 5));
                break;
            default:
                if (!is_digit(c)) {
                    return fail(messages::unexpected_character(character_), p_);
                }
                // Digits and points are one byte each in either view.
                std::size_t end = p_;
                int points = 0;
                while (end < n && (is_digit(text_[end]) || text_[end] == U'.')) {
                    points += text_[end] == U'.';
                    ++end;
                }
                if (points > 1) {
                    return fail(messages::unexpected_character(character_ + (end - p_)), end);
                }
                tokens.push_back(
                    make(points == 0 ? VokTokenKind::Integer : VokTokenKind::FloatingPoint,
                         text_.text(p_, end), end - p_, end - p_));
                break;
            }
        }
        return tokens;
    }

private:
    // Whether the characters right after the current one are `rest` (ASCII).
    bool follows(std::string_view rest) const {
        if (text_.size() - p_ - 1 < rest.size()) {
            return false;
        }
        for (std::size_t k = 0; k < rest.size(); ++k) {
            if (text_[p_ + 1 + k] != static_cast<unsigned char>(rest[k])) {
                return false;
            }
        }
        return true;
    }

    // A token of `length` view positions and `characters` characters at the
    // cursor, which then moves past it.
    VokToken make(VokTokenKind kind, std::optional<std::string> text, std::size_t length,
                  std::uint64_t characters) {
        VokToken token{kind,    std::move(text),      line_,
                       column_, column_ + characters, text_.byte_offset(p_)};
        advance(length, characters);
        return token;
    }

    void advance(std::size_t length, std::uint64_t characters) {
        p_ += length;
        character_ += characters;
        column_ += characters;
    }

    // A failure at view position `at`.
    std::unexpected<Error> fail(std::string_view message, std::size_t at) const {
        return std::unexpected(
            Error{std::string(message), unicode::position_at(bytes_, text_.byte_offset(at))});
    }

    const Source& text_;
    std::string_view bytes_;
    std::size_t p_ = 0;           // in the view
    std::uint64_t character_ = 0; // characters before p_
    std::uint64_t line_ = 0;
    std::uint64_t column_ = 0;
};

} // namespace

std::string_view kind_name(VokTokenKind kind) {
    switch (kind) {
    case VokTokenKind::Comma:
        return "Comma";
    case VokTokenKind::Assign:
        return "Assign";
    case VokTokenKind::Boolean:
        return "Boolean";
    case VokTokenKind::Integer:
        return "Integer";
    case VokTokenKind::UserString:
        return "UserString";
    case VokTokenKind::UserComment:
        return "UserComment";
    case VokTokenKind::OpenBracket:
        return "OpenBracket";
    case VokTokenKind::CloseBracket:
        return "CloseBracket";
    case VokTokenKind::SectionMarker:
        return "SectionMarker";
    case VokTokenKind::FloatingPoint:
        return "FloatingPoint";
    }
    return "?";
}

std::expected<std::vector<VokToken>, Error> tokenize(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(Error{std::string(messages::empty_text), unicode::Position{}});
    }
    if (unicode::is_valid(text)) {
        const Utf8Text view{text};
        return Lexer<Utf8Text>(view, text).run();
    }
    const std::u32string chars = unicode::decode_lossy(text);
    const DecodedText view{chars, unicode::lossy_offsets(text)};
    return Lexer<DecodedText>(view, text).run();
}

} // namespace vok
