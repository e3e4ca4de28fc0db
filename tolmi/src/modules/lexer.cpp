#include "tolmi/lexer.hpp"

#include "../messages.hpp"
#include "unicode/utf8.hpp"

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

bool is_text_char(char32_t c) {
    switch (c) {
    case U'\n':
    case U'\r':
    case U'#':
    case U'$':
    case U'%':
    case U'(':
    case U')':
    case U'*':
    case U'<':
    case U'>':
    case U'[':
    case U']':
    case U'_':
        return false;
    default:
        return true;
    }
}

namespace {

// The kind of a character that is a token by itself, if it is one. "<" is
// left out: whether it opens a heading marker depends on the next character.
std::optional<TokenKind> single_marker(char32_t c) {
    switch (c) {
    case U'~':
        return TokenKind::Squiggly;
    case U'%':
        return TokenKind::LinkMarker;
    case U'$':
        return TokenKind::ImageMarker;
    case U'>':
        return TokenKind::CloseAngle;
    case U'(':
        return TokenKind::OpenBracket;
    case U'[':
        return TokenKind::OpenSquare;
    case U']':
        return TokenKind::CloseSquare;
    case U')':
        return TokenKind::CloseBracket;
    case U'*':
        return TokenKind::ItalicText;
    case U'_':
        return TokenKind::BoldText;
    default:
        return std::nullopt;
    }
}

std::string encode_range(std::u32string_view text, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve(to - from); // exact for ASCII, a first guess otherwise
    for (std::size_t k = from; k < to; ++k) {
        unicode::append_utf8(out, text[k]);
    }
    return out;
}

} // namespace

std::expected<std::vector<Token>, Error> lex(std::u32string_view text) {
    if (text.empty()) {
        return std::unexpected(Error{std::string(messages::empty_input)});
    }
    std::vector<Token> tokens;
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
            std::size_t j = i + 1;
            if (comment) {
                while (j < n && text[j] != U'\n') {
                    ++j;
                }
            } else {
                while (j < n && is_text_char(text[j])) {
                    ++j;
                }
            }
            const std::uint64_t count = j - i;
            tokens.push_back(Token{comment ? TokenKind::UserComment : TokenKind::UserString,
                                   encode_range(text, i, j), start,
                                   Position{line, column + count}});
            i = j;
            column += count;
        }
    }
    return tokens;
}

} // namespace tolmi
