#pragma once

#include "tolmi/error.hpp"
#include "tolmi/parser.hpp"

#include <expected>
#include <string>
#include <vector>

namespace tolmi {

// Compact HTML, nothing escaped: the tree's strings are copied as they are.
std::expected<std::string, Error> render_html(const std::vector<Statement>& statements);
std::string render_inline(const Inline& node);

// The same, appending to `out`. On failure `out` is left as it was.
std::expected<void, Error> render_html_into(std::string& out,
                                            const std::vector<Statement>& statements);
void render_inline_into(std::string& out, const Inline& node);

} // namespace tolmi
