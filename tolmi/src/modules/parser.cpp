#include "tolmi/parser.hpp"

#include "../grammar.hpp"
#include "../messages.hpp"

#include <algorithm>
#include <utility>

namespace tolmi {
namespace {

using detail::Element;

// First capacities of the tree's lists, from the pages people write: a
// paragraph holds a few texts and markups, a list and a list item a few
// entries, and a statement takes a dozen tokens or more. Growing from one by
// doubling would move the elements several times over.
constexpr std::size_t paragraph_children_guess = 8;
constexpr std::size_t list_entries_guess = 4;
constexpr std::size_t list_item_children_guess = 4;
constexpr std::size_t tokens_per_statement_guess = 8;

// The parser's tokens. Nothing looks back at a consumed token, so its
// string moves out into the tree.
class OwnedTokens {
public:
    using Text = std::optional<std::string>;

    explicit OwnedTokens(std::vector<Token>& tokens) : tokens_(&tokens) {}

    std::size_t size() const { return tokens_->size(); }
    TokenKind kind(std::size_t i) const { return (*tokens_)[i].kind; }
    Text take_text(std::size_t i) { return std::move((*tokens_)[i].value); }
    static bool present(const Text& text) { return text.has_value(); }
    unicode::Position position(std::size_t i) const { return detail::start_of((*tokens_)[i]); }
    unicode::Position end_position() const { return detail::end_of(*tokens_); }

private:
    std::vector<Token>* tokens_;
};

// Builds the tree: every element opens in the innermost one still open, or
// among the loose inline elements when a step runs outside any statement.
class TreeSink {
public:
    using Owned = std::optional<std::string>;

    std::vector<Statement> statements;
    std::vector<Inline> loose;

    void begin(Element element) {
        switch (element) {
        case Element::Paragraph:
            open(std::get<Paragraph>(statements.emplace_back(Paragraph{})).children,
                 paragraph_children_guess);
            break;
        case Element::List:
            open(std::get<List>(statements.emplace_back(List{})).entries, list_entries_guess);
            break;
        case Element::Item:
            open(std::get<ListItem>(current().emplace_back(ListItem{})).children,
                 list_item_children_guess);
            break;
        case Element::Bold:
            open(std::get<Bold>(current().emplace_back(Bold{})).children, 0);
            break;
        case Element::Italic:
            open(std::get<Italic>(current().emplace_back(Italic{})).children, 0);
            break;
        }
    }
    void end(Element) { open_.pop_back(); }
    void begin_heading(std::uint64_t level) {
        open(std::get<Heading>(statements.emplace_back(Heading{level, {}})).children, 0);
    }
    void end_heading(std::uint64_t) { open_.pop_back(); }
    void comment() { statements.emplace_back(Comment{}); }
    void text(Owned text) { current().emplace_back(Text{std::move(*text)}); }
    void code(Owned code) { current().emplace_back(Code{std::move(*code)}); }
    void image(Owned alt, Owned src) {
        current().emplace_back(Image{std::move(*alt), std::move(*src)});
    }
    void link(Owned alt, Owned label, Owned href) {
        current().emplace_back(Link{std::move(*alt), std::move(*label), std::move(*href)});
    }

private:
    void open(std::vector<Inline>& children, std::size_t guess) {
        children.reserve(guess);
        open_.push_back(&children);
    }
    std::vector<Inline>& current() { return open_.empty() ? loose : *open_.back(); }

    std::vector<std::vector<Inline>*> open_;
};

using TreeGrammar = detail::Grammar<OwnedTokens, TreeSink>;

// Runs one step of the grammar from the parser's place, which it moves on,
// and hands back what the step built: a statement or a loose inline element.
template <class Built, class Step>
std::expected<Built, Error> step(std::vector<Token>& tokens, std::size_t& pos,
                                 std::vector<Built> TreeSink::*made, Step run) {
    TreeGrammar grammar(OwnedTokens{tokens}, TreeSink{}, pos);
    auto done = run(grammar);
    pos = grammar.pos();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return std::move((grammar.sink().*made).back());
}

} // namespace

namespace detail {

unicode::Position after(const Token& token) {
    const Position& end = token.end;
    if (token.kind == TokenKind::NewLine) {
        return unicode::Position{end.offset + 1, end.line + 2, 1};
    }
    if (token.value) { // text and comments end just past their last character
        return unicode::Position{end.offset, end.line + 1, end.column + 1};
    }
    return unicode::Position{end.offset + 1, end.line + 1, end.column + 2};
}

} // namespace detail

std::expected<const Token*, Error> Parser::peek(std::size_t offset) const {
    if (offset >= tokens_.size() - std::min(pos_, tokens_.size())) {
        return std::unexpected(
            Error{std::string(messages::end_of_token_stream), detail::end_of(tokens_)});
    }
    return &tokens_[pos_ + offset];
}

// The public form of the grammar's own step, which hands back the token.
std::expected<Token, Error> Parser::expect(TokenKind kind) {
    TreeGrammar grammar(OwnedTokens{tokens_}, TreeSink{}, pos_);
    if (auto matched = grammar.expect(kind); !matched) {
        return std::unexpected(std::move(matched.error()));
    }
    return std::move(tokens_[pos_++]);
}

std::expected<std::vector<Statement>, Error> Parser::parse() {
    TreeSink sink;
    sink.statements.reserve(tokens_.size() / tokens_per_statement_guess + 1);
    TreeGrammar grammar(OwnedTokens{tokens_}, std::move(sink), pos_);
    auto done = grammar.body();
    pos_ = grammar.pos();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return std::move(grammar.sink().statements);
}

std::expected<Statement, Error> Parser::parse_heading() {
    return step(tokens_, pos_, &TreeSink::statements, [](TreeGrammar& g) { return g.heading(); });
}

std::expected<Statement, Error> Parser::parse_list() {
    return step(tokens_, pos_, &TreeSink::statements, [](TreeGrammar& g) { return g.list(); });
}

std::expected<Statement, Error> Parser::parse_paragraph() {
    return step(tokens_, pos_, &TreeSink::statements, [](TreeGrammar& g) { return g.paragraph(); });
}

std::expected<Inline, Error> Parser::parse_inline() {
    return step(tokens_, pos_, &TreeSink::loose, [](TreeGrammar& g) { return g.inline_element(); });
}

std::expected<Inline, Error> Parser::parse_list_item() {
    return step(tokens_, pos_, &TreeSink::loose, [](TreeGrammar& g) { return g.list_item(); });
}

std::expected<Inline, Error> Parser::parse_link_or_image() {
    return step(tokens_, pos_, &TreeSink::loose, [](TreeGrammar& g) { return g.link_or_image(); });
}

std::expected<std::vector<Statement>, Error> parse(std::vector<Token> tokens) {
    return Parser(std::move(tokens)).parse();
}

} // namespace tolmi
