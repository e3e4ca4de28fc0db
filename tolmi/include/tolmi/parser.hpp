#pragma once

#include "tolmi/error.hpp"
#include "tolmi/lexer.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace tolmi {

// Inline elements nest by recursion in the grammar; beyond this depth a body
// is refused rather than risk the stack. No hand-written page comes near it.
inline constexpr std::size_t max_nesting_depth = 256;

struct Inline;

struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Code {
    std::string code;
    friend bool operator==(const Code&, const Code&) = default;
};
struct Image {
    std::string alt;
    std::string src;
    friend bool operator==(const Image&, const Image&) = default;
};
struct Link {
    std::string alt;
    std::string label;
    std::string href;
    friend bool operator==(const Link&, const Link&) = default;
};
struct ListItem {
    std::vector<Inline> children;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};
struct Bold {
    std::vector<Inline> children;
    friend bool operator==(const Bold&, const Bold&) = default;
};
struct Italic {
    std::vector<Inline> children;
    friend bool operator==(const Italic&, const Italic&) = default;
};

struct Inline : std::variant<Text, Code, Image, Link, ListItem, Bold, Italic> {
    using variant::variant;
};

struct Comment {
    friend bool operator==(const Comment&, const Comment&) = default;
};
struct Paragraph {
    std::vector<Inline> children;
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};
// Its entries are all ListItems when the parser built it.
struct List {
    std::vector<Inline> entries;
    friend bool operator==(const List&, const List&) = default;
};
struct Heading {
    std::uint64_t level = 1;
    std::vector<Inline> children;
    friend bool operator==(const Heading&, const Heading&) = default;
};

struct Statement : std::variant<Comment, Paragraph, List, Heading> {
    using variant::variant;
};

// Recursive descent over an owned token list, stopping at the first error.
// The steps are public so that each can be driven on a hand-built list.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::expected<std::vector<Statement>, Error> parse();

    // The token `offset` places after the next unconsumed one, not consumed.
    std::expected<const Token*, Error> peek(std::size_t offset = 0) const;
    // Consumes the next token if it has the kind.
    std::expected<Token, Error> expect(TokenKind kind);

    std::expected<Statement, Error> parse_heading();
    std::expected<Statement, Error> parse_list();
    std::expected<Statement, Error> parse_paragraph();
    std::expected<Inline, Error> parse_inline();
    std::expected<Inline, Error> parse_list_item();
    std::expected<Inline, Error> parse_link_or_image();

    std::size_t pos() const { return pos_; }

private:
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

// Takes the list by value: pass an rvalue to spare the copy.
std::expected<std::vector<Statement>, Error> parse(std::vector<Token> tokens);

} // namespace tolmi
