// Reads a record from VOK, renders Tolmi markup through a layout, parses a command line and runs
// the site build on a project that is not there, using only the installed headers and libraries.
// Prints the page so the test can compare it.
#include "layout_engine/engine.hpp"
#include "layout_engine/value.hpp"
#include "site/build.hpp"
#include "tolmi/etolmi.hpp"
#include "tuv/app.hpp"
#include "vok/deserialize.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct Settings {
    std::string name;
    std::optional<std::vector<std::string>> tags;
};

template <> struct vok::Describe<Settings> {
    static constexpr auto fields =
        std::tuple{vok::field("name", &Settings::name), vok::field("tags", &Settings::tags)};
};

int main() {
    auto settings = vok::read_vok<Settings>("\"name\" >~< \"demo\" \"tags\" >~< [\"a\", \"b\"]");
    if (!settings) {
        std::cerr << settings.error().message << '\n';
        return 1;
    }
    auto body = tolmi::render_markup("_hi_ there");
    if (!body) {
        std::cerr << body.error().message << '\n';
        return 1;
    }

    tuv::App app("consumer", "1.0");
    if (!app.add_argument("go", false, "goes") || !app.parse_args({"--go"}) || !app.is_set("go")) {
        std::cerr << "command line not parsed\n";
        return 1;
    }

    layout::LayoutEngine engine;
    engine.set_default_formatter(layout::unescaped_writer());
    if (auto compiled = engine.compile_template(
            "page", "{ name }:{{ for t in tags }} { t }{{ endfor }} { body }");
        !compiled) {
        std::cerr << compiled.error().message << '\n';
        return 1;
    }
    std::vector<layout::Value> tags;
    for (const auto& t : settings->tags.value_or(std::vector<std::string>{})) {
        tags.emplace_back(t);
    }
    auto root = layout::Value::object({{"name", layout::Value(settings->name)},
                                       {"tags", layout::Value::array(std::move(tags))},
                                       {"body", layout::Value(*body)}});
    auto page = engine.render_template("page", root);
    if (!page) {
        std::cerr << page.error().message << '\n';
        return 1;
    }
    if (tarvik::build("no-such-project", 1)) {
        std::cerr << "a missing project was built\n";
        return 1;
    }
    std::cout << *page << '\n';
    return 0;
}
