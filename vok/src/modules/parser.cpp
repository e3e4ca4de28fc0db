/*
 * Turns VOK tokens into a tree of nodes by recursive descent, with the token stream's cursor as
 * the only state that moves. parse_text runs the whole chain: it tokenizes the text, wraps the
 * tokens in a VokTokenStream and lets parse_document read statements until the cursor reaches the
 * end. Parser decides what comes next by looking ahead without moving, then consumes tokens with
 * expect, which steps past one token on success and stays put on failure. The first error ends the
 * parse and carries the place in the text where one can be found.
 */
#include "vok/parser.hpp"

#include "../locate.hpp"
#include "../messages.hpp"
#include "unicode/position.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace vok {
namespace {

// Leaves the position unset, because the converters below see a text without its token; scalar and
// scalar_array add the place through located.
std::unexpected<Error> fail(std::string_view message) {
    return std::unexpected(Error{std::string(message)});
}

std::expected<bool, Error> to_boolean(const std::string& text) {
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    return fail(messages::unknown_boolean);
}

// Reads an unsigned decimal number; from_chars takes neither a sign nor leading space here. For
// "1a" it stops with `end` at the "a", and the comparison with the end of the text turns that into
// an invalid digit instead of the value 1.
std::expected<std::uint64_t, Error> to_integer(const std::string& text) {
    if (text.empty()) {
        return fail(messages::integer_empty);
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        return fail(messages::integer_too_large);
    }
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return fail(messages::integer_invalid_digit);
    }
    return value;
}

std::expected<double, Error> to_float(const std::string& text) {
    if (text.empty()) {
        return fail(messages::float_empty);
    }
    double value = 0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // The conversion rounds correctly but reports the two ends of the range
        // instead of giving them: a text too large for a double rounds to
        // infinity, one too small to zero. Numbers have no exponent, so a
        // nonzero digit before the point tells which end it is.
        std::string_view whole = std::string_view(text).substr(0, text.find('.'));
        // A "0.000...1" with enough zeros has only zeros before the point and gives 0; a number
        // with 400 digits there gives infinity. Without a point, find returns npos and substr
        // keeps the whole text.
        bool large = whole.find_first_not_of('0') != std::string_view::npos;
        return large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    bool read = ec == std::errc{} && end == text.data() + text.size();
#else
    // Standard libraries without a floating-point from_chars (the fuzzing
    // toolchain's): strtod rounds correctly too and gives infinity and zero at
    // the ends of the range itself. Nothing in the program sets a locale, so
    // the point is ".".
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod by itself would skip leading space and accept a sign, "inf" or "nan"; asking for a
    // digit first rules those out, and the comparison of `end` rules out text left over, as in
    // "1.5x".
    bool read = text.front() >= '0' && text.front() <= '9' && end == text.data() + text.size();
#endif
    if (!read) {
        return fail(messages::float_invalid);
    }
    return value;
}

// Holds a reference to the caller's stream and nothing else, so the stream must outlive the
// parser, and what one parser consumed stays consumed for the next.
class Parser {
public:
    explicit Parser(VokTokenStream& stream) : s_(stream) {}

    // `depth` counts the sections around the statement.
    std::expected<VokNode, Error> statement(std::size_t depth) {
        const VokToken* first = s_.look(0);
        if (!first) {
            return fail_at(messages::peek_past_end, 0);
        }
        if (first->kind == VokTokenKind::UserString) {
            // A string at the very end of the tokens is reported as a premature end, not as a
            // malformed statement; one followed by anything but an Assign falls through to
            // expected_statement.
            const VokToken* second = s_.look(1);
            if (!second) {
                return fail_at(messages::peek_past_end, 1);
            }
            if (second->kind == VokTokenKind::Assign) {
                // Copied now because keyed moves the token that `first` points to out of the
                // stream.
                const std::size_t offset = first->offset;
                auto node = keyed(depth);
                if (node) {
                    node->offset = offset;
                }
                return node;
            }
        }
        if (first->kind == VokTokenKind::UserComment) {
            const std::size_t offset = first->offset;
            (void)s_.expect(VokTokenKind::UserComment);
            return VokNode{CommentNode{}, offset, offset};
        }
        return fail_at(messages::expected_statement, 0);
    }

private:
    // A failure at the token at cursor + `offset`, or at the end of the text.
    std::unexpected<Error> fail_at(std::string_view message, std::uint64_t offset) const {
        return located(Error{std::string(message)}, s_.offset_at(offset));
    }
    std::unexpected<Error> located(Error error, std::size_t offset) const {
        error.position = s_.locate(offset);
        return std::unexpected(std::move(error));
    }

    // The text of a token that must carry one; `absent` is the message for a
    // token without.
    std::expected<std::string, Error> text_of(std::expected<VokToken, Error> token,
                                              std::string_view absent) const {
        if (!token) {
            return std::unexpected(std::move(token.error()));
        }
        // An absent text differs from an empty one: an empty text passes here and is judged by the
        // converter, so an Integer token with "" fails with integer_empty.
        if (!token->text) {
            return located(Error{std::string(absent)}, token->offset);
        }
        return std::move(*token->text);
    }

    // A key and `>~<` are at the cursor; the value's offset is set here, the
    // key's by the caller.
    std::expected<VokNode, Error> keyed(std::size_t depth) {
        // kind_at dereferences without checking, so the value token must be known to exist before
        // value looks at it.
        if (!has(2)) {
            return fail_at(messages::peek_past_end, 2);
        }
        // Offsets count from the cursor, so this has to be read before value consumes the key and
        // the Assign.
        const std::size_t value_offset = s_.offset_at(2);
        auto node = value(depth);
        if (node) {
            node->value_offset = value_offset;
        }
        return node;
    }

    // Chooses by the token two places ahead while the cursor still stands on the key; the chosen
    // method consumes key, Assign and value itself.
    std::expected<VokNode, Error> value(std::size_t depth) {
        switch (kind_at(2)) {
        case VokTokenKind::Boolean:
            return scalar<BooleanNode>(VokTokenKind::Boolean, messages::empty_value, to_boolean);
        case VokTokenKind::Integer:
            return scalar<IntegerNode>(VokTokenKind::Integer, messages::empty_value, to_integer);
        case VokTokenKind::UserString:
            return scalar<StringNode>(
                VokTokenKind::UserString, messages::empty_value,
                [](std::string& t) -> std::expected<std::string, Error> { return std::move(t); });
        case VokTokenKind::FloatingPoint:
            return scalar<FloatNode>(VokTokenKind::FloatingPoint, messages::empty_value, to_float);
        case VokTokenKind::SectionMarker:
            return section(depth);
        case VokTokenKind::OpenBracket:
            return array(depth);
        default:
            return fail_at(messages::unexpected_value_token, 2);
        }
    }

    template <class Node, class Convert>
    std::expected<VokNode, Error> scalar(VokTokenKind kind, std::string_view absent,
                                         Convert convert) {
        auto key = text_of(s_.expect(VokTokenKind::UserString), messages::empty_key);
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        if (auto assign = s_.expect(VokTokenKind::Assign); !assign) {
            return std::unexpected(std::move(assign.error()));
        }
        // After key and Assign the value is at the cursor. Its place is noted before expect
        // consumes it, since a failed conversion is reported at the value and not at the token
        // after it.
        const std::size_t at = s_.offset_at(0);
        auto text = text_of(s_.expect(kind), absent);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        auto value = convert(*text);
        if (!value) {
            return located(std::move(value.error()), at);
        }
        return VokNode{Node{std::move(*key), std::move(*value)}};
    }

    // Consumes the key, `>~<` and the opener of a section or array.
    std::expected<std::string, Error> opening(std::string_view absent_key, VokTokenKind opener) {
        auto key = text_of(s_.expect(VokTokenKind::UserString), absent_key);
        if (!key) {
            return key;
        }
        if (auto assign = s_.expect(VokTokenKind::Assign); !assign) {
            return std::unexpected(std::move(assign.error()));
        }
        if (auto open = s_.expect(opener); !open) {
            return std::unexpected(std::move(open.error()));
        }
        return key;
    }

    // `opener` is the offset of the "|" that opens the new level.
    std::expected<void, Error> enter(std::size_t depth, std::size_t opener) const {
        // `depth` counts the levels already open, so with a limit of 256 a depth of 255 still
        // enters and 256 fails. This bounds the recursion from statement through section or
        // section_array back to statement.
        if (depth + 1 > max_section_depth) {
            return located(Error{messages::nested_too_deeply(max_section_depth)}, opener);
        }
        return {};
    }

    std::expected<VokNode, Error> section(std::size_t depth) {
        const std::size_t opener = s_.offset_at(2);
        auto name = opening(messages::empty_value, VokTokenKind::SectionMarker);
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        if (auto ok = enter(depth, opener); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        SectionNode node{std::move(*name), {}};
        // A section left open runs to the end of the text.
        while (!s_.at_end()) {
            // The same token opens and closes a section. Where a statement should begin it can
            // only be a closer, since openers are read after an Assign and a nested section has
            // already consumed its own closer.
            if (s_.is(0, VokTokenKind::SectionMarker)) {
                (void)s_.expect(VokTokenKind::SectionMarker);
                break;
            }
            auto nested = statement(depth + 1);
            if (!nested) {
                return std::unexpected(std::move(nested.error()));
            }
            node.nodes.push_back(std::move(*nested));
        }
        return VokNode{std::move(node)};
    }

    std::expected<VokNode, Error> array(std::size_t depth) {
        if (!(s_.is(0, VokTokenKind::UserString) && s_.is(1, VokTokenKind::Assign) &&
              s_.is(2, VokTokenKind::OpenBracket))) {
            return fail_at(messages::expected_array, 0);
        }
        if (!has(3)) {
            return fail_at(messages::peek_past_end, 3);
        }
        // The first element fixes the kind of all: in `[1, 2.5]` the second element fails
        // expect(Integer). An empty `[]` has a CloseBracket here and ends in the default branch as
        // an error.
        switch (kind_at(3)) {
        case VokTokenKind::Boolean:
            return scalar_array<BooleanArrayNode>(VokTokenKind::Boolean, to_boolean);
        case VokTokenKind::Integer:
            return scalar_array<IntegerArrayNode>(VokTokenKind::Integer, to_integer);
        case VokTokenKind::UserString:
            return scalar_array<StringArrayNode>(
                VokTokenKind::UserString,
                [](std::string& t) -> std::expected<std::string, Error> { return std::move(t); });
        case VokTokenKind::FloatingPoint:
            return scalar_array<FloatArrayNode>(VokTokenKind::FloatingPoint, to_float);
        case VokTokenKind::SectionMarker:
            return section_array(depth);
        default:
            return fail_at(messages::unexpected_token, 3);
        }
    }

    template <class Node, class Convert>
    std::expected<VokNode, Error> scalar_array(VokTokenKind kind, Convert convert) {
        auto key = opening(messages::empty_key, VokTokenKind::OpenBracket);
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        Node node{std::move(*key), {}};
        // A missing `]` is accepted when the text ends after a comma.
        while (!s_.at_end()) {
            // Reached both after the last element and after a trailing comma, so `[1, ]` reads
            // like `[1]`.
            if (s_.is(0, VokTokenKind::CloseBracket)) {
                (void)s_.expect(VokTokenKind::CloseBracket);
                break;
            }
            // Something must follow an element: `[1` is an error at the end of the text, while
            // `[1,` ends the loop and is accepted.
            if (!has(1)) {
                return fail_at(messages::peek_past_end, 1);
            }
            bool last = s_.is(1, VokTokenKind::CloseBracket);
            const std::size_t at = s_.offset_at(0);
            auto text = text_of(s_.expect(kind), messages::empty_element);
            if (!text) {
                return std::unexpected(std::move(text.error()));
            }
            if (!last) {
                if (auto comma = s_.expect(VokTokenKind::Comma); !comma) {
                    return std::unexpected(std::move(comma.error()));
                }
            }
            auto value = convert(*text);
            if (!value) {
                return located(std::move(value.error()), at);
            }
            node.values.push_back(std::move(*value));
        }
        return VokNode{std::move(node)};
    }

    // Each element is a bar, statements and a closing bar, with a comma or the CloseBracket after
    // it. Every element is entered at the same depth, as siblings add no nesting.
    std::expected<VokNode, Error> section_array(std::size_t depth) {
        auto key = opening(messages::empty_value, VokTokenKind::OpenBracket);
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        SectionArrayNode node{std::move(*key), {}};
        while (!s_.at_end()) {
            if (s_.is(0, VokTokenKind::CloseBracket)) {
                (void)s_.expect(VokTokenKind::CloseBracket);
                break;
            }
            const std::size_t opener = s_.offset_at(0);
            if (auto open = s_.expect(VokTokenKind::SectionMarker); !open) {
                return std::unexpected(std::move(open.error()));
            }
            if (auto ok = enter(depth, opener); !ok) {
                return std::unexpected(std::move(ok.error()));
            }
            VokNodeList element;
            while (!s_.at_end()) {
                if (s_.is(0, VokTokenKind::SectionMarker)) {
                    // A closing bar needs a token after it to tell whether a comma is due, so text
                    // ending right on that bar fails, unlike text ending before it.
                    if (!has(1)) {
                        return fail_at(messages::peek_past_end, 1);
                    }
                    // Before a CloseBracket no comma is needed, and that bracket is left for the
                    // outer loop. A comma in front of it is accepted too.
                    bool last = s_.is(1, VokTokenKind::CloseBracket);
                    (void)s_.expect(VokTokenKind::SectionMarker);
                    if (!last) {
                        if (auto comma = s_.expect(VokTokenKind::Comma); !comma) {
                            return std::unexpected(std::move(comma.error()));
                        }
                    }
                    break;
                }
                auto nested = statement(depth + 1);
                if (!nested) {
                    return std::unexpected(std::move(nested.error()));
                }
                element.push_back(std::move(*nested));
            }
            node.elements.push_back(std::move(element));
        }
        return VokNode{std::move(node)};
    }

    bool has(std::uint64_t offset) const { return s_.look(offset) != nullptr; }
    // Callers must have checked the offset with has, as look returns null past the end.
    VokTokenKind kind_at(std::uint64_t offset) const { return s_.look(offset)->kind; }

    VokTokenStream& s_;
};

} // namespace

// An empty list is refused here, which is how whitespace-only text fails: the lexer finds no token
// in it.
std::expected<VokTokenStream, Error> VokTokenStream::create(std::vector<VokToken> tokens,
                                                            std::string_view text) {
    if (tokens.empty()) {
        // Nothing in the text to point at but the text itself.
        return std::unexpected(
            Error{std::string(messages::empty_token_stream), detail::locate(text, 0)});
    }
    return VokTokenStream(std::move(tokens), text);
}

std::optional<unicode::Position> VokTokenStream::locate(std::size_t offset) const {
    return detail::locate(text_, offset);
}

// The argument counts tokens from the cursor; the result is a byte offset into the text, or the
// length of the text when no token is there.
std::size_t VokTokenStream::offset_at(std::uint64_t offset) const {
    const VokToken* token = look(offset);
    return token ? token->offset : text_.size();
}

// Gives a copy and leaves the cursor alone; look gives a pointer into the stream, or null instead
// of an error.
std::expected<VokToken, Error> VokTokenStream::peek(std::uint64_t offset) const {
    const VokToken* token = look(offset);
    if (!token) {
        return std::unexpected(
            Error{std::string(messages::peek_past_end), locate(offset_at(offset))});
    }
    return *token;
}

const VokToken* VokTokenStream::look(std::uint64_t offset) const {
    // Comparing with the number of tokens left avoids computing cursor_ + offset, which could wrap
    // for a huge offset. With two tokens and the cursor at 1, offset 0 is found and 1 gives null.
    if (at_end() || offset >= tokens_.size() - cursor_) {
        return nullptr;
    }
    return &tokens_[cursor_ + offset];
}

bool VokTokenStream::is(std::uint64_t offset, VokTokenKind kind) const {
    const VokToken* token = look(offset);
    return token && token->kind == kind;
}

std::expected<VokToken, Error> VokTokenStream::expect(VokTokenKind kind) {
    if (at_end()) {
        return std::unexpected(Error{std::string(messages::expect_past_end), locate(text_.size())});
    }
    if (tokens_[cursor_].kind != kind) {
        return std::unexpected(
            Error{messages::expected_token(kind_name(kind)), locate(tokens_[cursor_].offset)});
    }
    // Nothing looks behind the cursor, so the consumed token can be handed
    // over instead of copied.
    return std::move(tokens_[cursor_++]);
}

std::expected<VokAst, Error> parse_document(VokTokenStream& stream) {
    VokAst ast;
    Parser parser(stream);
    // Ends because a successful statement consumes at least one token and a failed one returns.
    // Nodes read before the failure are dropped.
    while (!stream.at_end()) {
        auto node = parser.statement(0);
        if (!node) {
            return std::unexpected(std::move(node.error()));
        }
        ast.push_back(std::move(*node));
    }
    return ast;
}

// Leaves the cursor behind the statement it read, so repeated calls walk through the document; at
// the end of the tokens it fails.
std::expected<VokNode, Error> parse_statement(VokTokenStream& stream) {
    return Parser(stream).statement(0);
}

std::expected<VokAst, Error> parse_text(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens) {
        return std::unexpected(std::move(tokens.error()));
    }
    auto stream = VokTokenStream::create(std::move(*tokens), text);
    if (!stream) {
        return std::unexpected(std::move(stream.error()));
    }
    return parse_document(*stream);
}

} // namespace vok
