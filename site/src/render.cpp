/*
 * Compiles a layout into an engine of its own and renders pages with it. The engine, template name
 * and path travel together in CompiledLayout, so rendering finds the template by the name it was
 * compiled under. Errors carry the layout's path unless it is empty.
 */
#include "site/render.hpp"

namespace tarvik {
namespace {

TarvikError layout_failure(const layout::Error& error, const std::string& path) {
    return path.empty() ? from_error(error) : from_error(error, path);
}

} // namespace

Result<CompiledLayout> compile_layout(std::string name, std::string_view text, std::string path) {
    layout::LayoutEngine engine;
    engine.add_formatter("unescaped", layout::unescaped_writer());
    engine.set_default_formatter(layout::unescaped_writer());
    if (auto compiled = engine.compile_template(name, text); !compiled) {
        return std::unexpected(layout_failure(compiled.error(), path));
    }
    return CompiledLayout(std::move(name), std::move(path), std::move(engine));
}

Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root,
                                std::string& scratch) {
    auto done = layout.engine_.render_template_into(layout.name_, root, scratch);
    if (!done) {
        return std::unexpected(layout_failure(done.error(), layout.path_));
    }
    // The text is copied out, not moved, so `scratch` keeps its buffer for the next call.
    return std::string(scratch);
}

Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root) {
    std::string scratch;
    return render_page(layout, root, scratch);
}

} // namespace tarvik
