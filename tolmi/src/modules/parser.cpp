#include "tolmi/parser.hpp"

#include "../messages.hpp"

#include <algorithm>
#include <utility>

namespace tolmi {
namespace {

static_assert(max_nesting_depth == 256, "the nesting message spells out the limit");

// First capacities of the tree's lists, from the pages people write: a
// paragraph holds a few texts and markups, a list and a list item a few
// entries, and a statement takes a dozen tokens or more. The tree lives only
// until its page is rendered. Growing from one by doubling would move the
// elements several times over.
constexpr std::size_t paragraph_children_guess = 8;
constexpr std::size_t list_entries_guess = 4;
constexpr std::size_t list_item_children_guess = 4;
constexpr std::size_t tokens_per_statement_guess = 8;

std::unexpected<Error> fail(std::string_view message) {
    return std::unexpected(Error{std::string(message)});
}

std::unexpected<Error> expected_kind(TokenKind kind) {
    std::string message(messages::expected_kind_before);
    message += kind_name(kind);
    message += messages::expected_kind_after;
    return std::unexpected(Error{std::move(message)});
}

// Closes one level of nesting however the element's parse ends.
struct Leave {
    std::size_t& depth;
    ~Leave() { --depth; }
};

} // namespace

std::expected<const Token*, Error> Parser::peek(std::size_t offset) const {
    if (offset >= tokens_.size() - std::min(pos_, tokens_.size())) {
        return fail(messages::end_of_token_stream);
    }
    return &tokens_[pos_ + offset];
}

std::expected<Token, Error> Parser::expect(TokenKind kind) {
    if (pos_ >= tokens_.size()) {
        return fail(messages::end_of_token_stream);
    }
    if (tokens_[pos_].kind != kind) {
        return expected_kind(kind);
    }
    // Nothing looks back at a consumed token, so its string can move out.
    return std::move(tokens_[pos_++]);
}

// The tokens left on the line, at most `cap`: a line of few tokens has few
// children, so that a body of many short lines reserves no more than its
// tokens take already.
std::size_t Parser::tokens_on_line(std::size_t cap) const {
    std::size_t count = 0;
    for (std::size_t k = pos_; k < tokens_.size() && count < cap; ++k, ++count) {
        if (tokens_[k].kind == TokenKind::NewLine) {
            break;
        }
    }
    return count;
}

std::expected<void, Error> Parser::enter() {
    if (depth_ >= max_nesting_depth) {
        return fail(messages::nested_too_deeply);
    }
    ++depth_;
    return {};
}

std::expected<std::vector<Statement>, Error> Parser::parse() {
    if (tokens_.empty()) {
        return fail(messages::empty_token_stream);
    }
    std::vector<Statement> statements;
    statements.reserve(tokens_.size() / tokens_per_statement_guess + 1);
    while (pos_ < tokens_.size()) {
        std::expected<Statement, Error> statement;
        switch (tokens_[pos_].kind) {
        case TokenKind::HeadingMarker:
            statement = parse_heading();
            break;
        case TokenKind::Squiggly:
            statement = parse_list();
            break;
        case TokenKind::UserComment:
            ++pos_;
            statement = Comment{};
            break;
        case TokenKind::NewLine:
            ++pos_; // blank lines leave no statement
            continue;
        default:
            statement = parse_paragraph();
            break;
        }
        if (!statement) {
            return std::unexpected(std::move(statement.error()));
        }
        statements.push_back(std::move(*statement));
    }
    return statements;
}

std::expected<Statement, Error> Parser::parse_heading() {
    Heading heading{0, {}};
    while (pos_ < tokens_.size() && tokens_[pos_].kind == TokenKind::HeadingMarker) {
        ++heading.level;
        ++pos_;
    }
    if (heading.level == 0) {
        return fail(messages::expected_heading_marker);
    }
    if (auto children = parse_children(TokenKind::NewLine, heading.children); !children) {
        return std::unexpected(std::move(children.error()));
    }
    return heading;
}

std::expected<Statement, Error> Parser::parse_list() {
    List list;
    list.entries.reserve(list_entries_guess);
    while (pos_ < tokens_.size() && tokens_[pos_].kind == TokenKind::Squiggly) {
        auto item = parse_list_item();
        if (!item) {
            return std::unexpected(std::move(item.error()));
        }
        list.entries.push_back(std::move(*item));
    }
    return list;
}

std::expected<Statement, Error> Parser::parse_paragraph() {
    Paragraph paragraph;
    paragraph.children.reserve(tokens_on_line(paragraph_children_guess));
    while (pos_ < tokens_.size()) {
        const TokenKind kind = tokens_[pos_].kind;
        if (kind == TokenKind::NewLine) {
            ++pos_;
            break;
        }
        // These start the next statement in the middle of the line.
        if (kind == TokenKind::Squiggly || kind == TokenKind::UserComment ||
            kind == TokenKind::HeadingMarker) {
            break;
        }
        auto child = parse_inline();
        if (!child) {
            return std::unexpected(std::move(child.error()));
        }
        paragraph.children.push_back(std::move(*child));
    }
    if (paragraph.children.empty()) {
        return fail(messages::empty_paragraph);
    }
    return paragraph;
}

std::expected<Inline, Error> Parser::parse_inline() {
    auto next = peek();
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    switch ((*next)->kind) {
    case TokenKind::Squiggly:
        return parse_list_item();
    case TokenKind::BoldText:
        return parse_delimited<Bold>(TokenKind::BoldText);
    case TokenKind::ItalicText:
        return parse_delimited<Italic>(TokenKind::ItalicText);
    case TokenKind::OpenAngle:
        return parse_code();
    case TokenKind::CloseAngle:
        return parse_link_or_image();
    case TokenKind::UserString: {
        Token token = std::move(tokens_[pos_++]);
        if (!token.value) {
            return fail(messages::expected_link_text);
        }
        return Text{std::move(*token.value)};
    }
    default:
        return fail(messages::expected_inline);
    }
}

std::expected<Inline, Error> Parser::parse_list_item() {
    if (auto open = expect(TokenKind::Squiggly); !open) {
        return std::unexpected(std::move(open.error()));
    }
    if (auto entered = enter(); !entered) {
        return std::unexpected(std::move(entered.error()));
    }
    Leave leave{depth_};
    ListItem item;
    item.children.reserve(tokens_on_line(list_item_children_guess));
    if (auto children = parse_children(TokenKind::NewLine, item.children); !children) {
        return std::unexpected(std::move(children.error()));
    }
    return item;
}

// Bold and italic text: up to the closing delimiter, or the end of the body.
template <class Element> std::expected<Inline, Error> Parser::parse_delimited(TokenKind delimiter) {
    if (auto open = expect(delimiter); !open) {
        return std::unexpected(std::move(open.error()));
    }
    if (auto entered = enter(); !entered) {
        return std::unexpected(std::move(entered.error()));
    }
    Leave leave{depth_};
    Element element;
    if (auto children = parse_children(delimiter, element.children); !children) {
        return std::unexpected(std::move(children.error()));
    }
    return element;
}

// Headings, list items, bold and italic text all end at one kind of token,
// which they consume, or at the end of the body.
std::expected<void, Error> Parser::parse_children(TokenKind end, std::vector<Inline>& children) {
    while (pos_ < tokens_.size()) {
        if (tokens_[pos_].kind == end) {
            ++pos_;
            return {};
        }
        auto child = parse_inline();
        if (!child) {
            return std::unexpected(std::move(child.error()));
        }
        children.push_back(std::move(*child));
    }
    return {};
}

std::expected<Inline, Error> Parser::parse_code() {
    std::optional<std::string> code;
    for (TokenKind kind : {TokenKind::OpenAngle, TokenKind::UserString, TokenKind::CloseAngle}) {
        auto token = expect(kind);
        if (!token) {
            return std::unexpected(std::move(token.error()));
        }
        if (kind == TokenKind::UserString) {
            code = std::move(token->value);
        }
    }
    if (!code) {
        return fail(messages::expected_code);
    }
    return Code{std::move(*code)};
}

std::expected<Inline, Error> Parser::parse_link_or_image() {
    TokenKind third{};
    for (std::size_t offset = 0; offset < 3; ++offset) {
        auto token = peek(offset);
        if (!token) {
            return std::unexpected(std::move(token.error()));
        }
        if (offset == 2) {
            third = (*token)->kind;
        }
    }
    const bool framed = tokens_[pos_].kind == TokenKind::CloseAngle &&
                        tokens_[pos_ + 1].kind == TokenKind::OpenBracket &&
                        (third == TokenKind::ImageMarker || third == TokenKind::LinkMarker);
    if (!framed) {
        return fail(messages::expected_linked_item);
    }
    const bool image = third == TokenKind::ImageMarker;

    // ">(" and the marker, then two bracketed texts for an image (alt, src)
    // or three for a link (alt, label, href), then ")<".
    for (TokenKind kind : {TokenKind::CloseAngle, TokenKind::OpenBracket, third}) {
        if (auto token = expect(kind); !token) {
            return std::unexpected(std::move(token.error()));
        }
    }
    std::optional<std::string> texts[3];
    const std::size_t count = image ? 2 : 3;
    for (std::size_t k = 0; k < count; ++k) {
        for (TokenKind kind :
             {TokenKind::OpenSquare, TokenKind::UserString, TokenKind::CloseSquare}) {
            auto token = expect(kind);
            if (!token) {
                return std::unexpected(std::move(token.error()));
            }
            if (kind == TokenKind::UserString) {
                texts[k] = std::move(token->value);
            }
        }
    }
    for (TokenKind kind : {TokenKind::CloseBracket, TokenKind::OpenAngle}) {
        if (auto token = expect(kind); !token) {
            return std::unexpected(std::move(token.error()));
        }
    }

    if (!texts[0]) {
        return fail(messages::expected_alt);
    }
    if (image) {
        if (!texts[1]) {
            return fail(messages::expected_url);
        }
        return Image{std::move(*texts[0]), std::move(*texts[1])};
    }
    if (!texts[1]) {
        return fail(messages::expected_link_text);
    }
    if (!texts[2]) {
        return fail(messages::expected_url);
    }
    return Link{std::move(*texts[0]), std::move(*texts[1]), std::move(*texts[2])};
}

std::expected<std::vector<Statement>, Error> parse(std::vector<Token> tokens) {
    return Parser(std::move(tokens)).parse();
}

} // namespace tolmi
