/*
 * Turns a parsed document tree into HTML appended to a caller's string. The statement loop writes
 * the block tags itself and hands the inline children to a tree walker, and both write through one
 * HtmlWriter, so the output keeps document order. The walker keeps its open elements on a
 * heap-allocated stack. The string-returning functions wrap the appending ones.
 */
#include "tolmi/html.hpp"

#include "../html_writer.hpp"
#include "../messages.hpp"

#include <string_view>

namespace tolmi {
namespace {

using detail::Element;
using detail::HtmlWriter;

// Merges the lambdas into one overload set for std::visit, so an Inline alternative without a
// lambda fails to compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Rendering walks the tree with an explicit stack rather than by recursion,
// so that no tree, however deep, can exhaust the call stack.
class Renderer {
public:
    explicit Renderer(HtmlWriter& html) : html_(html) {}

    void sequence(const std::vector<Inline>& nodes) {
        stack_.push_back(Frame{&nodes, 0, std::nullopt});
        drain();
    }

    // A leaf pushes no frame, so drain() then returns at once.
    void node(const Inline& root) {
        open(root);
        drain();
    }

private:
    // A frame of a sequence with no element around it closes nothing.
    struct Frame {
        // Points into the caller's tree, which must stay alive and unchanged until drain()
        // returns.
        const std::vector<Inline>* children;
        std::size_t next;
        std::optional<Element> element;
    };

    // For Bold holding "a" and an Italic "b", the frame pushed after <strong> yields a, then <i>
    // pushes a second frame, which yields b, closes with </i> and pops, and the first frame then
    // closes with </strong>.
    void drain() {
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.children->size()) {
                if (top.element) {
                    html_.end(*top.element);
                }
                stack_.pop_back();
                continue;
            }
            // The index advances before the child opens, so the walk resumes at the next sibling
            // once the child's frame is popped.
            open((*top.children)[top.next++]); // may push, so `top` is not used after
        }
    }

    void container(Element element, const std::vector<Inline>& children) {
        html_.begin(element);
        stack_.push_back(Frame{&children, 0, element});
    }

    // Writes a leaf whole; for an element with children writes its opening
    // tag and leaves the rest to drain().
    void open(const Inline& node) {
        std::visit(Overloaded{
                       [&](const Text& t) { html_.text(t.text); },
                       [&](const Code& c) { html_.code(c.code); },
                       [&](const Image& i) { html_.image(i.alt, i.src); },
                       [&](const Link& l) { html_.link(l.alt, l.label, l.href); },
                       [&](const ListItem& e) { container(Element::Item, e.children); },
                       [&](const Bold& e) { container(Element::Bold, e.children); },
                       [&](const Italic& e) { container(Element::Italic, e.children); },
                   },
                   static_cast<const Inline::variant&>(node));
    }

    HtmlWriter& html_;
    // Empty between calls, since drain() runs until nothing is left; one Renderer can therefore
    // serve all statements in turn.
    std::vector<Frame> stack_;
};

} // namespace

std::expected<void, Error> render_html_into(std::string& out,
                                            const std::vector<Statement>& statements) {
    if (statements.empty()) {
        return std::unexpected(Error{std::string(messages::empty_statements), std::nullopt});
    }
    // Marks where this call's output begins, so that a failure cuts off only that and keeps what
    // the caller already had.
    const std::size_t start = out.size();
    HtmlWriter html(out);
    Renderer renderer(html);
    for (const Statement& statement : statements) {
        if (const auto* paragraph = std::get_if<Paragraph>(&statement)) {
            html.begin(Element::Paragraph);
            renderer.sequence(paragraph->children);
            html.end(Element::Paragraph);
        } else if (const auto* list = std::get_if<List>(&statement)) {
            html.begin(Element::List);
            for (const Inline& entry : list->entries) {
                // A hand-built tree can hold other inlines here, and by then earlier statements
                // and entries are already written.
                if (!std::holds_alternative<ListItem>(entry)) {
                    out.resize(start);
                    return std::unexpected(
                        Error{std::string(messages::unexpected_statement), std::nullopt});
                }
                renderer.node(entry);
            }
            html.end(Element::List);
        } else if (const auto* heading = std::get_if<Heading>(&statement)) {
            html.begin_heading(heading->level);
            renderer.sequence(heading->children);
            html.end_heading(heading->level);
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
    HtmlWriter html(out);
    Renderer(html).node(node);
}

std::string render_inline(const Inline& node) {
    std::string out;
    render_inline_into(out, node);
    return out;
}

} // namespace tolmi
