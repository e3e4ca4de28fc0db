#pragma once

// Page rendering: a page's value tree through the layout its front matter
// names. A layout is compiled once per build into an engine of its own and
// reused by every page that names it.

#include "error.hpp"
#include "layout_engine/engine.hpp"
#include "layout_engine/value.hpp"

#include <string>
#include <string_view>

namespace tarvik {

// One compiled layout. Its engine knows no other template, so a "call" tag
// can name only the layout itself, and no value is ever HTML-escaped.
class CompiledLayout {
private:
    friend Result<CompiledLayout> compile_layout(std::string name, std::string_view text);
    friend Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root);

    CompiledLayout(std::string name, layout::LayoutEngine engine)
        : name_(std::move(name)), engine_(std::move(engine)) {}

    std::string name_;
    layout::LayoutEngine engine_;
    // Pages are rendered here and copied out at their exact size: every page
    // is held until the site is written, and a string grown by doubling
    // would keep up to as much again in unused capacity.
    mutable std::string scratch_;
};

Result<CompiledLayout> compile_layout(std::string name, std::string_view text);

// Renders the layout against a page's root {data, page, site}.
Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root);

} // namespace tarvik
