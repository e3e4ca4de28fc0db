#include "vok/lexer.hpp"

#include "../messages.hpp"
#include "unicode/utf8.hpp"

namespace vok {
namespace {

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

class Lexer {
public:
    explicit Lexer(std::u32string chars) : chars_(std::move(chars)) {}

    std::expected<std::vector<VokToken>, Error> run() {
        std::vector<VokToken> tokens;
        while (p_ < chars_.size()) {
            char32_t c = chars_[p_];
            switch (c) {
            case U' ':
            case U'\t':
                advance(1);
                break;
            case U'\n':
            case U'\r':
                ++line_;
                column_ = 0;
                ++p_;
                break;
            case U'"': {
                std::size_t close = chars_.find(U'"', p_ + 1);
                if (close == std::u32string::npos) {
                    return fail(messages::unclosed_string);
                }
                tokens.push_back(
                    make(VokTokenKind::UserString, text(p_ + 1, close), close + 1 - p_));
                break;
            }
            case U'#': {
                std::size_t end = p_ + 1;
                while (end < chars_.size() && chars_[end] != U'\n' && chars_[end] != U'\r') {
                    ++end;
                }
                tokens.push_back(make(VokTokenKind::UserComment, std::nullopt, end - p_));
                break;
            }
            case U',':
                tokens.push_back(make(VokTokenKind::Comma, std::nullopt, 1));
                break;
            case U'[':
                tokens.push_back(make(VokTokenKind::OpenBracket, std::nullopt, 1));
                break;
            case U']':
                tokens.push_back(make(VokTokenKind::CloseBracket, std::nullopt, 1));
                break;
            case U'|':
                tokens.push_back(make(VokTokenKind::SectionMarker, std::nullopt, 1));
                break;
            case U'>':
                if (!follows(U"~<")) {
                    return fail(messages::unexpected_character(p_));
                }
                tokens.push_back(make(VokTokenKind::Assign, std::nullopt, 3));
                break;
            case U't':
                if (!follows(U"rue")) {
                    return fail(messages::unexpected_character(p_));
                }
                tokens.push_back(make(VokTokenKind::Boolean, "true", 4));
                break;
            case U'f':
                if (!follows(U"alse")) {
                    return fail(messages::unexpected_character(p_));
                }
                tokens.push_back(make(VokTokenKind::Boolean, "false", 5));
                break;
            default:
                if (!is_digit(c)) {
                    return fail(messages::unexpected_character(p_));
                }
                std::size_t end = p_;
                int points = 0;
                while (end < chars_.size() && (is_digit(chars_[end]) || chars_[end] == U'.')) {
                    points += chars_[end] == U'.';
                    ++end;
                }
                if (points > 1) {
                    return fail(messages::unexpected_character(end));
                }
                tokens.push_back(
                    make(points == 0 ? VokTokenKind::Integer : VokTokenKind::FloatingPoint,
                         text(p_, end), end - p_));
                break;
            }
        }
        return tokens;
    }

private:
    // Whether the characters right after the current one are `rest`.
    bool follows(std::u32string_view rest) const {
        return chars_.size() - p_ - 1 >= rest.size() &&
               std::u32string_view(chars_).substr(p_ + 1, rest.size()) == rest;
    }

    std::string text(std::size_t from, std::size_t to) const {
        return unicode::encode(std::u32string_view(chars_).substr(from, to - from));
    }

    // A token of `length` characters at the cursor, which then moves past it.
    VokToken make(VokTokenKind kind, std::optional<std::string> text, std::size_t length) {
        VokToken token{kind, std::move(text), line_, column_, column_ + length};
        advance(length);
        return token;
    }

    void advance(std::size_t n) {
        p_ += n;
        column_ += n;
    }

    static std::unexpected<Error> fail(std::string_view message) {
        return std::unexpected(Error{std::string(message)});
    }

    std::u32string chars_;
    std::size_t p_ = 0;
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
        return std::unexpected(Error{std::string(messages::empty_text)});
    }
    return Lexer(unicode::decode_lossy(text)).run();
}

} // namespace vok
