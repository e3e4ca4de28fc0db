#pragma once

// The grammar of Tolmi bodies, written once for both of its readers: the
// parser, which reads owned tokens into a document tree, and the body
// renderer, which reads views into the text and writes HTML as it goes.
//
// A token source gives:
//   std::size_t size() const;  TokenKind kind(std::size_t) const;
//   Text take_text(std::size_t);       the text of a UserString, moved out
//   static bool present(const Text&);  whether a taken text has a value
//   unicode::Position position(std::size_t) const;  where a token starts
//   unicode::Position end_position() const;         where the last one ends
// A sink takes the elements in the order of the text:
//   begin(Element) / end(Element), begin_heading(level) / end_heading(level),
//   comment(), text(Text), code(Text), image(alt, src), link(alt, label, href).
// A sink sees the start of an element before its faults are known; on
// failure what it holds is partial and the caller drops it.

#include "messages.hpp"
#include "tolmi/error.hpp"
#include "tolmi/lexer.hpp"
#include "tolmi/parser.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tolmi::detail {

// The elements that enclose others.
enum class Element : std::uint8_t { Paragraph, List, Item, Bold, Italic };

static_assert(max_nesting_depth == 256, "the nesting message spells out the limit");

template <class Source, class Sink> class Grammar {
public:
    using Text = typename Source::Text;

    Grammar(Source source, Sink sink, std::size_t pos = 0)
        : source_(std::move(source)), sink_(std::move(sink)), pos_(pos) {}

    Sink& sink() { return sink_; }
    std::size_t pos() const { return pos_; }

    // The statements up to the end; gives whether there was any.
    std::expected<bool, Error> body() {
        if (source_.size() == 0) {
            return fail(messages::empty_token_stream, pos_);
        }
        bool any = false;
        while (pos_ < source_.size()) {
            std::expected<void, Error> statement;
            switch (source_.kind(pos_)) {
            case TokenKind::HeadingMarker:
                statement = heading();
                break;
            case TokenKind::Squiggly:
                statement = list();
                break;
            case TokenKind::UserComment:
                ++pos_;
                sink_.comment();
                break;
            case TokenKind::NewLine:
                ++pos_; // blank lines leave no statement
                continue;
            default:
                statement = paragraph();
                break;
            }
            if (!statement) {
                return std::unexpected(std::move(statement.error()));
            }
            any = true;
        }
        return any;
    }

    std::expected<void, Error> heading() {
        const std::size_t start = pos_;
        std::uint64_t level = 0;
        while (at(TokenKind::HeadingMarker)) {
            ++level;
            ++pos_;
        }
        if (level == 0) {
            return fail(messages::expected_heading_marker, start);
        }
        sink_.begin_heading(level);
        if (auto children = this->children(TokenKind::NewLine); !children) {
            return children;
        }
        sink_.end_heading(level);
        return {};
    }

    std::expected<void, Error> list() {
        sink_.begin(Element::List);
        while (at(TokenKind::Squiggly)) {
            if (auto item = list_item(); !item) {
                return item;
            }
        }
        sink_.end(Element::List);
        return {};
    }

    std::expected<void, Error> paragraph() {
        const std::size_t start = pos_;
        sink_.begin(Element::Paragraph);
        bool any_child = false;
        while (pos_ < source_.size()) {
            const TokenKind kind = source_.kind(pos_);
            if (kind == TokenKind::NewLine) {
                ++pos_;
                break;
            }
            // These start the next statement in the middle of the line.
            if (kind == TokenKind::Squiggly || kind == TokenKind::UserComment ||
                kind == TokenKind::HeadingMarker) {
                break;
            }
            if (auto child = inline_element(); !child) {
                return child;
            }
            any_child = true;
        }
        if (!any_child) {
            return fail(messages::empty_paragraph, start);
        }
        sink_.end(Element::Paragraph);
        return {};
    }

    std::expected<void, Error> inline_element() {
        if (pos_ >= source_.size()) {
            return fail(messages::end_of_token_stream, pos_);
        }
        switch (source_.kind(pos_)) {
        case TokenKind::Squiggly:
            return list_item();
        case TokenKind::BoldText:
            return delimited(TokenKind::BoldText, Element::Bold);
        case TokenKind::ItalicText:
            return delimited(TokenKind::ItalicText, Element::Italic);
        case TokenKind::OpenAngle:
            return code();
        case TokenKind::CloseAngle:
            return link_or_image();
        case TokenKind::UserString: {
            Text text = source_.take_text(pos_);
            if (!Source::present(text)) {
                return fail(messages::expected_link_text, pos_);
            }
            ++pos_;
            sink_.text(std::move(text));
            return {};
        }
        default:
            return fail(messages::expected_inline, pos_);
        }
    }

    std::expected<void, Error> list_item() { return delimited(TokenKind::Squiggly, Element::Item); }

    // ">(" and the marker, then two bracketed texts for an image (alt, src)
    // or three for a link (alt, label, href), then ")<". The texts' values
    // are checked in order once the whole frame has matched.
    std::expected<void, Error> link_or_image() {
        const std::size_t start = pos_;
        if (pos_ + 2 >= source_.size()) {
            return fail(messages::end_of_token_stream, source_.size());
        }
        const TokenKind third = source_.kind(pos_ + 2);
        const bool framed = source_.kind(pos_) == TokenKind::CloseAngle &&
                            source_.kind(pos_ + 1) == TokenKind::OpenBracket &&
                            (third == TokenKind::ImageMarker || third == TokenKind::LinkMarker);
        if (!framed) {
            return fail(messages::expected_linked_item, start);
        }
        const bool image = third == TokenKind::ImageMarker;
        pos_ += 3;

        Text texts[3]{};
        std::size_t text_at[3]{};
        const std::size_t count = image ? 2 : 3;
        for (std::size_t k = 0; k < count; ++k) {
            if (auto open = expect(TokenKind::OpenSquare); !open) {
                return open;
            }
            text_at[k] = pos_;
            auto text = expect_text();
            if (!text) {
                return std::unexpected(std::move(text.error()));
            }
            texts[k] = std::move(*text);
            if (auto close = expect(TokenKind::CloseSquare); !close) {
                return close;
            }
        }
        for (TokenKind kind : {TokenKind::CloseBracket, TokenKind::OpenAngle}) {
            if (auto token = expect(kind); !token) {
                return token;
            }
        }

        if (!Source::present(texts[0])) {
            return fail(messages::expected_alt, text_at[0]);
        }
        if (image) {
            if (!Source::present(texts[1])) {
                return fail(messages::expected_url, text_at[1]);
            }
            sink_.image(std::move(texts[0]), std::move(texts[1]));
            return {};
        }
        if (!Source::present(texts[1])) {
            return fail(messages::expected_link_text, text_at[1]);
        }
        if (!Source::present(texts[2])) {
            return fail(messages::expected_url, text_at[2]);
        }
        sink_.link(std::move(texts[0]), std::move(texts[1]), std::move(texts[2]));
        return {};
    }

    // Consumes the next token if it has the kind.
    std::expected<void, Error> expect(TokenKind kind) {
        if (pos_ < source_.size() && source_.kind(pos_) == kind) {
            ++pos_;
            return {};
        }
        return unexpected_token(kind);
    }

private:
    // Closes one level of nesting however the element's parse ends.
    struct Leave {
        std::size_t& depth;
        ~Leave() { --depth; }
    };

    bool at(TokenKind kind) const { return pos_ < source_.size() && source_.kind(pos_) == kind; }

    // The error, standing at token `at` (at the end of the text past the
    // last token). Positions are worked out only here, off the common path,
    // which is kept small by keeping these out of line.
    [[gnu::cold]] [[gnu::noinline]] std::unexpected<Error> fail(std::string_view message,
                                                                std::size_t at) const {
        return std::unexpected(Error{std::string(message), where(at)});
    }

    [[gnu::cold]] [[gnu::noinline]] std::unexpected<Error> unexpected_token(TokenKind kind) const {
        if (pos_ >= source_.size()) {
            return fail(messages::end_of_token_stream, pos_);
        }
        std::string message(messages::expected_kind_before);
        message += kind_name(kind);
        message += messages::expected_kind_after;
        return std::unexpected(Error{std::move(message), where(pos_)});
    }

    unicode::Position where(std::size_t at) const {
        return at < source_.size() ? source_.position(at) : source_.end_position();
    }

    std::expected<Text, Error> expect_text() {
        if (auto token = expect(TokenKind::UserString); !token) {
            return std::unexpected(std::move(token.error()));
        }
        return source_.take_text(pos_ - 1);
    }

    // List items, bold and italic text: the opening token, then the children
    // up to the element's end.
    std::expected<void, Error> delimited(TokenKind open, Element element) {
        const std::size_t start = pos_;
        if (auto opened = expect(open); !opened) {
            return opened;
        }
        if (depth_ >= max_nesting_depth) {
            return fail(messages::nested_too_deeply, start);
        }
        ++depth_;
        Leave leave{depth_};
        sink_.begin(element);
        if (auto children = this->children(open == TokenKind::Squiggly ? TokenKind::NewLine : open);
            !children) {
            return children;
        }
        sink_.end(element);
        return {};
    }

    // Headings, list items, bold and italic text all end at one kind of
    // token, which they consume, or at the end of the body.
    std::expected<void, Error> children(TokenKind end) {
        while (pos_ < source_.size()) {
            if (source_.kind(pos_) == end) {
                ++pos_;
                return {};
            }
            if (auto child = inline_element(); !child) {
                return child;
            }
        }
        return {};
    }

    std::expected<void, Error> code() {
        if (auto open = expect(TokenKind::OpenAngle); !open) {
            return open;
        }
        const std::size_t text_at = pos_;
        auto text = expect_text();
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        if (auto close = expect(TokenKind::CloseAngle); !close) {
            return close;
        }
        if (!Source::present(*text)) {
            return fail(messages::expected_code, text_at);
        }
        sink_.code(std::move(*text));
        return {};
    }

    Source source_;
    Sink sink_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0; // inline elements open around the current one
};

// The end of a token, where the next one would start.
unicode::Position after(const Token& token);

// Where the tokens end: after the last, or the start of an empty text.
inline unicode::Position end_of(std::span<const Token> tokens) {
    return tokens.empty() ? unicode::Position{} : after(tokens.back());
}

// A token's start in the Position convention (from 1).
inline unicode::Position start_of(const Token& token) {
    return unicode::Position{token.start.offset, token.start.line + 1, token.start.column + 1};
}

} // namespace tolmi::detail
