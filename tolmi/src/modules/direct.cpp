// Page bodies rendered straight from their tokens. The parser builds a tree
// of owned strings and the renderer walks it once; for a body nothing else
// looks at the tree, so this walks the tokens as the parser does and writes
// each element where the renderer would. The steps below follow Parser's one
// for one, so that the output and the first error stay the same; a fuzz
// target holds the two roads to that.

#include "../messages.hpp"
#include "../valid_text.hpp"
#include "tolmi/parser.hpp"

#include <charconv>
#include <cstdint>

namespace tolmi::detail {
namespace {

std::unexpected<Error> fail(std::string_view message) {
    return std::unexpected(Error{std::string(message)});
}

std::unexpected<Error> expected_kind(TokenKind kind) {
    std::string message(messages::expected_kind_before);
    message += kind_name(kind);
    message += messages::expected_kind_after;
    return std::unexpected(Error{std::move(message)});
}

void append_decimal(std::string& out, std::uint64_t n) {
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

class DirectRenderer {
public:
    DirectRenderer(std::span<const Piece> pieces, std::string& out) : pieces_(pieces), out_(out) {}

    std::expected<void, Error> run() {
        if (pieces_.empty()) {
            return fail(messages::empty_token_stream);
        }
        bool any_statement = false;
        while (pos_ < pieces_.size()) {
            std::expected<void, Error> statement;
            switch (pieces_[pos_].kind) {
            case TokenKind::HeadingMarker:
                statement = heading();
                break;
            case TokenKind::Squiggly:
                statement = list();
                break;
            case TokenKind::UserComment:
                ++pos_; // a comment leaves nothing in the page
                break;
            case TokenKind::NewLine:
                ++pos_; // blank lines leave no statement
                continue;
            default:
                statement = paragraph();
                break;
            }
            if (!statement) {
                return statement;
            }
            any_statement = true;
        }
        if (!any_statement) {
            return fail(messages::empty_statements);
        }
        return {};
    }

private:
    // Closes one level of nesting however the element's parse ends.
    struct Leave {
        std::size_t& depth;
        ~Leave() { --depth; }
    };

    std::expected<void, Error> enter() {
        if (depth_ >= max_nesting_depth) {
            return fail(messages::nested_too_deeply);
        }
        ++depth_;
        return {};
    }

    // Consumes the next piece if it has the kind.
    std::expected<std::string_view, Error> expect(TokenKind kind) {
        if (pos_ >= pieces_.size()) {
            return fail(messages::end_of_token_stream);
        }
        if (pieces_[pos_].kind != kind) {
            return expected_kind(kind);
        }
        return pieces_[pos_++].text;
    }

    std::expected<void, Error> heading() {
        std::uint64_t level = 0;
        while (pos_ < pieces_.size() && pieces_[pos_].kind == TokenKind::HeadingMarker) {
            ++level;
            ++pos_;
        }
        out_ += "<h";
        append_decimal(out_, level);
        out_ += '>';
        if (auto children = this->children(TokenKind::NewLine); !children) {
            return children;
        }
        out_ += "</h";
        append_decimal(out_, level);
        out_ += '>';
        return {};
    }

    std::expected<void, Error> list() {
        out_ += "<ul>";
        while (pos_ < pieces_.size() && pieces_[pos_].kind == TokenKind::Squiggly) {
            if (auto item = list_item(); !item) {
                return item;
            }
        }
        out_ += "</ul>";
        return {};
    }

    std::expected<void, Error> paragraph() {
        out_ += "<p>";
        bool any_child = false;
        while (pos_ < pieces_.size()) {
            const TokenKind kind = pieces_[pos_].kind;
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
            return fail(messages::empty_paragraph);
        }
        out_ += "</p>";
        return {};
    }

    std::expected<void, Error> inline_element() {
        if (pos_ >= pieces_.size()) {
            return fail(messages::end_of_token_stream);
        }
        switch (pieces_[pos_].kind) {
        case TokenKind::Squiggly:
            return list_item();
        case TokenKind::BoldText:
            return delimited(TokenKind::BoldText, "<strong>", "</strong>");
        case TokenKind::ItalicText:
            return delimited(TokenKind::ItalicText, "<i>", "</i>");
        case TokenKind::OpenAngle:
            return code();
        case TokenKind::CloseAngle:
            return link_or_image();
        case TokenKind::UserString:
            out_ += pieces_[pos_++].text;
            return {};
        default:
            return fail(messages::expected_inline);
        }
    }

    std::expected<void, Error> list_item() {
        if (auto open = expect(TokenKind::Squiggly); !open) {
            return std::unexpected(std::move(open.error()));
        }
        if (auto entered = enter(); !entered) {
            return entered;
        }
        Leave leave{depth_};
        out_ += "<li>";
        if (auto children = this->children(TokenKind::NewLine); !children) {
            return children;
        }
        out_ += "</li>";
        return {};
    }

    // Bold and italic text: up to the closing delimiter, or the end of the body.
    std::expected<void, Error> delimited(TokenKind delimiter, std::string_view open_tag,
                                         std::string_view close_tag) {
        if (auto open = expect(delimiter); !open) {
            return std::unexpected(std::move(open.error()));
        }
        if (auto entered = enter(); !entered) {
            return entered;
        }
        Leave leave{depth_};
        out_ += open_tag;
        if (auto children = this->children(delimiter); !children) {
            return children;
        }
        out_ += close_tag;
        return {};
    }

    std::expected<void, Error> children(TokenKind end) {
        while (pos_ < pieces_.size()) {
            if (pieces_[pos_].kind == end) {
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
        std::string_view code;
        for (TokenKind kind :
             {TokenKind::OpenAngle, TokenKind::UserString, TokenKind::CloseAngle}) {
            auto piece = expect(kind);
            if (!piece) {
                return std::unexpected(std::move(piece.error()));
            }
            if (kind == TokenKind::UserString) {
                code = *piece;
            }
        }
        out_ += "<code>";
        out_ += code;
        out_ += "</code>";
        return {};
    }

    std::expected<void, Error> link_or_image() {
        if (pos_ + 2 >= pieces_.size()) {
            return fail(messages::end_of_token_stream);
        }
        const TokenKind third = pieces_[pos_ + 2].kind;
        const bool framed = pieces_[pos_].kind == TokenKind::CloseAngle &&
                            pieces_[pos_ + 1].kind == TokenKind::OpenBracket &&
                            (third == TokenKind::ImageMarker || third == TokenKind::LinkMarker);
        if (!framed) {
            return fail(messages::expected_linked_item);
        }
        const bool image = third == TokenKind::ImageMarker;

        // ">(" and the marker, then two bracketed texts for an image (alt, src)
        // or three for a link (alt, label, href), then ")<".
        pos_ += 3;
        std::string_view texts[3];
        const std::size_t count = image ? 2 : 3;
        for (std::size_t k = 0; k < count; ++k) {
            for (TokenKind kind :
                 {TokenKind::OpenSquare, TokenKind::UserString, TokenKind::CloseSquare}) {
                auto piece = expect(kind);
                if (!piece) {
                    return std::unexpected(std::move(piece.error()));
                }
                if (kind == TokenKind::UserString) {
                    texts[k] = *piece;
                }
            }
        }
        for (TokenKind kind : {TokenKind::CloseBracket, TokenKind::OpenAngle}) {
            if (auto piece = expect(kind); !piece) {
                return std::unexpected(std::move(piece.error()));
            }
        }
        if (image) {
            out_ += "<img alt=\"";
            out_ += texts[0];
            out_ += "\" src=\"";
            out_ += texts[1];
            out_ += "\"/>";
        } else {
            out_ += "<a alt=\"";
            out_ += texts[0];
            out_ += "\" href=\"";
            out_ += texts[2];
            out_ += "\">";
            out_ += texts[1];
            out_ += "</a>";
        }
        return {};
    }

    std::span<const Piece> pieces_;
    std::string& out_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0; // inline elements open around the current one
};

} // namespace

std::expected<void, Error> render_pieces(std::span<const Piece> pieces, std::string& out) {
    return DirectRenderer(pieces, out).run();
}

} // namespace tolmi::detail
