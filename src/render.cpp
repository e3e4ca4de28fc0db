/*
 * Compiles a layout into its own engine and renders value trees through it, passing engine errors
 * through from_error.
 */
#include "render.hpp"

namespace tarvik {

Result<CompiledLayout> compile_layout(std::string name, std::string_view text) {
    layout::LayoutEngine engine;
    engine.add_formatter("unescaped", layout::unescaped_writer());
    engine.set_default_formatter(layout::unescaped_writer());
    // The name is copied or viewed here and moved only on return, because render_page looks the
    // template up by it.
    if (auto compiled = engine.compile_template(name, text); !compiled) {
        return std::unexpected(from_error(compiled.error()));
    }
    return CompiledLayout(std::move(name), std::move(engine));
}

Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root) {
    // Every render reuses the layout's one scratch_, so renders of the same layout must not
    // overlap.
    auto done = layout.engine_.render_template_into(layout.name_, root, layout.scratch_);
    if (!done) {
        return std::unexpected(from_error(done.error()));
    }
    return std::string(layout.scratch_);
}

} // namespace tarvik
