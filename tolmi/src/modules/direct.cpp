// Page bodies rendered straight from their tokens: the grammar reads views
// into the body and writes HTML as it goes, with no tree between.

#include "../grammar.hpp"
#include "../html_writer.hpp"
#include "../messages.hpp"
#include "../valid_text.hpp"

namespace tolmi::detail {
namespace {

class TokenViews {
public:
    using Text = std::string_view;

    TokenViews(std::span<const Piece> pieces, std::string_view body)
        : pieces_(pieces), body_(body) {}

    std::size_t size() const { return pieces_.size(); }
    TokenKind kind(std::size_t i) const { return pieces_[i].kind; }
    Text take_text(std::size_t i) const { return pieces_[i].text; }
    static constexpr bool present(Text) { return true; }
    // Pieces keep no positions; on the error path the body is lexed again
    // with them, token for token.
    unicode::Position position(std::size_t i) const { return start_of(tokens()[i]); }
    unicode::Position end_position() const { return end_of(tokens()); }

private:
    std::vector<Token> tokens() const {
        return lex_valid_utf8(body_).value_or(std::vector<Token>{});
    }

    std::span<const Piece> pieces_;
    std::string_view body_;
};

} // namespace

std::expected<void, Error> render_pieces(std::span<const Piece> pieces, std::string_view body,
                                         std::string& out) {
    Grammar<TokenViews, HtmlWriter> grammar(TokenViews{pieces, body}, HtmlWriter{out});
    auto any = grammar.body();
    if (!any) {
        return std::unexpected(std::move(any.error()));
    }
    if (!*any) {
        return std::unexpected(Error{std::string(messages::empty_statements), unicode::Position{}});
    }
    return {};
}

} // namespace tolmi::detail
