#pragma once

#include "vok/error.hpp"
#include "vok/lexer.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vok {

// Sections nest by recursion in the parser, the typed reader and the tree's
// destructor, so their depth is bounded to keep hostile input from
// exhausting the stack. Real documents nest a level or two.
inline constexpr std::size_t max_section_depth = 256;

struct VokNode;
using VokNodeList = std::vector<VokNode>;

struct CommentNode {
    friend bool operator==(const CommentNode&, const CommentNode&) = default;
};
struct BooleanNode {
    std::string key;
    bool value;
    friend bool operator==(const BooleanNode&, const BooleanNode&) = default;
};
struct StringNode {
    std::string key;
    std::string value;
    friend bool operator==(const StringNode&, const StringNode&) = default;
};
struct FloatNode {
    std::string key;
    double value;
    friend bool operator==(const FloatNode&, const FloatNode&) = default;
};
struct IntegerNode {
    std::string key;
    std::uint64_t value;
    friend bool operator==(const IntegerNode&, const IntegerNode&) = default;
};
struct BooleanArrayNode {
    std::string key;
    std::vector<bool> values;
    friend bool operator==(const BooleanArrayNode&, const BooleanArrayNode&) = default;
};
struct FloatArrayNode {
    std::string key;
    std::vector<double> values;
    friend bool operator==(const FloatArrayNode&, const FloatArrayNode&) = default;
};
struct IntegerArrayNode {
    std::string key;
    std::vector<std::uint64_t> values;
    friend bool operator==(const IntegerArrayNode&, const IntegerArrayNode&) = default;
};
struct StringArrayNode {
    std::string key;
    std::vector<std::string> values;
    friend bool operator==(const StringArrayNode&, const StringArrayNode&) = default;
};
struct SectionNode {
    std::string name;
    VokNodeList nodes;
    friend bool operator==(const SectionNode&, const SectionNode&);
};
struct SectionArrayNode {
    std::string key;
    std::vector<VokNodeList> elements;
    friend bool operator==(const SectionArrayNode&, const SectionArrayNode&);
};

// One node of the tree; the alternative is the node's kind. The offsets say
// where the node's first token (its key, or the comment) and its value (the
// scalar, or the "|" or "[" that opens it) stand in the text, in bytes, for
// errors that point there; two nodes are equal when they hold the same,
// wherever they stood.
struct VokNode {
    std::variant<CommentNode, BooleanNode, StringNode, FloatNode, IntegerNode, BooleanArrayNode,
                 FloatArrayNode, IntegerArrayNode, StringArrayNode, SectionNode, SectionArrayNode>
        value;
    std::size_t offset = 0;
    std::size_t value_offset = 0;
    friend bool operator==(const VokNode& a, const VokNode& b) { return a.value == b.value; }
};

inline bool operator==(const SectionNode& a, const SectionNode& b) {
    return a.name == b.name && a.nodes == b.nodes;
}
inline bool operator==(const SectionArrayNode& a, const SectionArrayNode& b) {
    return a.key == b.key && a.elements == b.elements;
}

// The top-level nodes of one text, in text order, comments included.
using VokAst = VokNodeList;

// A cursor over an owned token list, never empty. Given the text the tokens
// were read from, its errors say where in that text they happened: at the
// token concerned, or at the end of the text when the tokens ran out.
class VokTokenStream {
public:
    static std::expected<VokTokenStream, Error> create(std::vector<VokToken> tokens,
                                                       std::string_view text = {});

    bool at_end() const { return cursor_ >= tokens_.size(); }
    std::uint64_t cursor() const { return cursor_; }

    // The token at cursor + offset, without moving.
    std::expected<VokToken, Error> peek(std::uint64_t offset) const;
    // The token at cursor + offset, or null past the end; looks without
    // copying.
    const VokToken* look(std::uint64_t offset) const;
    // Whether the token at cursor + offset exists and has the kind.
    bool is(std::uint64_t offset, VokTokenKind kind) const;
    // Consumes and returns the token at the cursor if it has the wanted kind;
    // the cursor stays put on failure.
    std::expected<VokToken, Error> expect(VokTokenKind kind);

    // Where byte `offset` of the text stands; nothing without the text.
    std::optional<unicode::Position> locate(std::size_t offset) const;
    // The offset of the token at cursor + offset, or the end of the text past
    // the last token.
    std::size_t offset_at(std::uint64_t offset) const;

private:
    VokTokenStream(std::vector<VokToken> tokens, std::string_view text)
        : tokens_(std::move(tokens)), text_(text) {}
    std::vector<VokToken> tokens_;
    std::uint64_t cursor_ = 0;
    std::string_view text_;
};

std::expected<VokAst, Error> parse_document(VokTokenStream& stream);
std::expected<VokNode, Error> parse_statement(VokTokenStream& stream);

// The whole road from text to tree: tokenize, create the stream, parse; its
// errors are located in `text`.
std::expected<VokAst, Error> parse_text(std::string_view text);

} // namespace vok
