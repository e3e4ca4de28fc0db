#pragma once

// Page rendering: a page's value tree through the layout its front matter
// names. A layout is compiled once per build into an engine of its own and
// reused by every page that names it.

#include "layout_engine/engine.hpp"
#include "layout_engine/value.hpp"
#include "site/error.hpp"

#include <string>
#include <string_view>

namespace tarvik {

// One compiled layout. Its engine knows no other template, so a "call" tag
// can name only the layout itself, and no value is ever HTML-escaped.
class CompiledLayout {
private:
    friend Result<CompiledLayout> compile_layout(std::string name, std::string_view text,
                                                 std::string path);
    friend Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root,
                                           std::string& scratch);

    CompiledLayout(std::string name, std::string path, layout::LayoutEngine engine)
        : name_(std::move(name)), path_(std::move(path)), engine_(std::move(engine)) {}

    std::string name_;
    std::string path_; // of the layout file, relative to the project, for errors
    layout::LayoutEngine engine_;
};

// `path` is the layout file's, relative to the project: failures of the
// layout, compiling or rendering, are located there (nowhere without it).
Result<CompiledLayout> compile_layout(std::string name, std::string_view text,
                                      std::string path = {});

// Renders the layout against a page's root {data, page, site}. The page is
// rendered into `scratch` and copied out at its exact size: every page is
// held until the site is written, and a string grown by doubling would keep
// up to as much again in unused capacity. A caller rendering many pages
// keeps one scratch per thread; a layout is shared by every thread.
Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root,
                                std::string& scratch);
Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root);

} // namespace tarvik
