#include "tolmi/html.hpp"

#include "../messages.hpp"

#include <charconv>
#include <string_view>

namespace tolmi {
namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Rendering walks the tree with an explicit stack rather than by recursion,
// so that no tree, however deep, can exhaust the call stack.
class Renderer {
public:
    explicit Renderer(std::string& out) : out_(out) {}

    void sequence(const std::vector<Inline>& nodes) {
        stack_.push_back(Frame{&nodes, 0, {}});
        drain();
    }

    void node(const Inline& root) {
        open(root);
        drain();
    }

private:
    struct Frame {
        const std::vector<Inline>* children;
        std::size_t next;
        std::string_view close;
    };

    void drain() {
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.children->size()) {
                out_ += top.close;
                stack_.pop_back();
                continue;
            }
            open((*top.children)[top.next++]); // may push, so `top` is not used after
        }
    }

    void container(std::string_view open_tag, const std::vector<Inline>& children,
                   std::string_view close_tag) {
        out_ += open_tag;
        stack_.push_back(Frame{&children, 0, close_tag});
    }

    // Writes a leaf whole; for an element with children writes its opening
    // tag and leaves the rest to drain().
    void open(const Inline& node) {
        std::visit(Overloaded{
                       [&](const Text& t) { out_ += t.text; },
                       [&](const Code& c) {
                           out_ += "<code>";
                           out_ += c.code;
                           out_ += "</code>";
                       },
                       [&](const Image& i) {
                           out_ += "<img alt=\"";
                           out_ += i.alt;
                           out_ += "\" src=\"";
                           out_ += i.src;
                           out_ += "\"/>";
                       },
                       [&](const Link& l) {
                           out_ += "<a alt=\"";
                           out_ += l.alt;
                           out_ += "\" href=\"";
                           out_ += l.href;
                           out_ += "\">";
                           out_ += l.label;
                           out_ += "</a>";
                       },
                       [&](const ListItem& e) { container("<li>", e.children, "</li>"); },
                       [&](const Bold& e) { container("<strong>", e.children, "</strong>"); },
                       [&](const Italic& e) { container("<i>", e.children, "</i>"); },
                   },
                   static_cast<const Inline::variant&>(node));
    }

    std::string& out_;
    std::vector<Frame> stack_;
};

void append_decimal(std::string& out, std::uint64_t n) {
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

} // namespace

std::expected<void, Error> render_html_into(std::string& out,
                                            const std::vector<Statement>& statements) {
    if (statements.empty()) {
        return std::unexpected(Error{std::string(messages::empty_statements)});
    }
    const std::size_t start = out.size();
    Renderer renderer(out);
    for (const Statement& statement : statements) {
        if (const auto* paragraph = std::get_if<Paragraph>(&statement)) {
            out += "<p>";
            renderer.sequence(paragraph->children);
            out += "</p>";
        } else if (const auto* list = std::get_if<List>(&statement)) {
            out += "<ul>";
            for (const Inline& entry : list->entries) {
                if (!std::holds_alternative<ListItem>(entry)) {
                    out.resize(start);
                    return std::unexpected(Error{std::string(messages::unexpected_statement)});
                }
                renderer.node(entry);
            }
            out += "</ul>";
        } else if (const auto* heading = std::get_if<Heading>(&statement)) {
            out += "<h";
            append_decimal(out, heading->level);
            out += '>';
            renderer.sequence(heading->children);
            out += "</h";
            append_decimal(out, heading->level);
            out += '>';
        }
        // A comment leaves nothing in the page.
    }
    return {};
}

std::expected<std::string, Error> render_html(const std::vector<Statement>& statements) {
    std::string out;
    if (auto rendered = render_html_into(out, statements); !rendered) {
        return std::unexpected(std::move(rendered.error()));
    }
    return out;
}

void render_inline_into(std::string& out, const Inline& node) {
    Renderer(out).node(node);
}

std::string render_inline(const Inline& node) {
    std::string out;
    render_inline_into(out, node);
    return out;
}

} // namespace tolmi
