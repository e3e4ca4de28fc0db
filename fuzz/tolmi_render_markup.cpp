// A page body: Tolmi text through lexer, parser and HTML renderer.
//
// The lexer reads valid UTF-8 in place and decodes anything else first; both
// roads must give the same tokens, with the same positions in characters, as
// lexing the decoded characters. render_markup renders straight from its
// tokens; it must give the HTML, or the first message, of the public lexer,
// parser and renderer in a row, with the error at the same place (a body
// with no statement aside: a tree has no text to point into).

#include "check.hpp"
#include "tolmi/etolmi.hpp"
#include "tolmi/html.hpp"
#include "tolmi/lexer.hpp"
#include "tolmi/parser.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    auto in_place = tolmi::lex(body);
    auto decoded = tolmi::lex(std::u32string_view(unicode::decode_lossy(body)));
    fuzz::require(in_place.has_value() == decoded.has_value());
    if (in_place) {
        fuzz::require(*in_place == *decoded);
    } else {
        fuzz::require(in_place.error().message == decoded.error().message);
    }

    auto html = tolmi::render_markup(body);
    if (html) {
        fuzz::require(unicode::is_valid(*html));
    } else {
        fuzz::require_message(html.error().message);
    }

    std::expected<std::string, tolmi::Error> stepwise =
        std::unexpected(in_place ? tolmi::Error{} : in_place.error());
    if (in_place) {
        auto tree = tolmi::parse(std::move(*in_place));
        stepwise = tree ? tolmi::render_html(*tree) : std::unexpected(tree.error());
    }
    fuzz::require(html.has_value() == stepwise.has_value());
    if (html) {
        fuzz::require(*html == *stepwise);
    } else {
        fuzz::require(html.error().message == stepwise.error().message);
        if (stepwise.error().position) {
            fuzz::require(html.error().position == stepwise.error().position);
        }
    }
    return 0;
}
