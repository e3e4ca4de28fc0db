#pragma once

// The HTML of every element, in one place: the sink through which the tree
// renderer and the body renderer both write. Compact, nothing escaped: texts
// are copied as they are.

#include "grammar.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tolmi::detail {

class HtmlWriter {
public:
    explicit HtmlWriter(std::string& out) : out_(&out) {}

    void begin(Element element) { *out_ += open_tag(element); }
    void end(Element element) { *out_ += close_tag(element); }
    void begin_heading(std::uint64_t level) {
        *out_ += "<h";
        decimal(level);
        *out_ += '>';
    }
    void end_heading(std::uint64_t level) {
        *out_ += "</h";
        decimal(level);
        *out_ += '>';
    }
    void comment() {} // a comment leaves nothing in the page
    void text(std::string_view text) { *out_ += text; }
    void code(std::string_view code) {
        *out_ += "<code>";
        *out_ += code;
        *out_ += "</code>";
    }
    void image(std::string_view alt, std::string_view src) {
        *out_ += "<img alt=\"";
        *out_ += alt;
        *out_ += "\" src=\"";
        *out_ += src;
        *out_ += "\"/>";
    }
    void link(std::string_view alt, std::string_view label, std::string_view href) {
        *out_ += "<a alt=\"";
        *out_ += alt;
        *out_ += "\" href=\"";
        *out_ += href;
        *out_ += "\">";
        *out_ += label;
        *out_ += "</a>";
    }

private:
    // A switch rather than a table, so that an element added without its tags
    // is a compile-time warning (an error in CI), not a read past an array.
    static constexpr std::string_view open_tag(Element element) {
        switch (element) {
        case Element::Paragraph:
            return "<p>";
        case Element::List:
            return "<ul>";
        case Element::Item:
            return "<li>";
        case Element::Bold:
            return "<strong>";
        case Element::Italic:
            return "<i>";
        }
        std::unreachable();
    }
    static constexpr std::string_view close_tag(Element element) {
        switch (element) {
        case Element::Paragraph:
            return "</p>";
        case Element::List:
            return "</ul>";
        case Element::Item:
            return "</li>";
        case Element::Bold:
            return "</strong>";
        case Element::Italic:
            return "</i>";
        }
        std::unreachable();
    }

    void decimal(std::uint64_t n) {
        char digits[20];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        out_->append(digits, end);
    }

    std::string* out_;
};

} // namespace tolmi::detail
