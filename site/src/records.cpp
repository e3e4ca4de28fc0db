/*
 * Builds the values that layouts render against out of the site's own records. What is the same
 * for every page, the site and the data, is built once by shared_context; page_context then joins
 * it with one page's value into a root of `data`, `page` and `site`. Records passed by value are
 * emptied into the result, while the configuration is only read and so copied. A part that is
 * absent becomes a default value rather than being left out, so the member names stay the same
 * from page to page.
 */
#include "site/records.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

namespace tarvik {
namespace {

using Members = std::vector<std::pair<std::string, layout::Value>>;

// Value::object on a braced list copies every member out of it; every page
// builds a few objects, so their members are moved in instead.
template <std::size_t N>
layout::Value object_of(std::pair<std::string_view, layout::Value> (&&members)[N]) {
    Members moved;
    moved.reserve(N);
    for (auto& [key, value] : members) {
        // `value` names an element of the caller's array and is an lvalue here, so without
        // std::move it would be copied after all.
        moved.emplace_back(std::string(key), std::move(value));
    }
    return layout::Value::object(std::move(moved));
}

layout::Value string_or_null(std::optional<std::string> text) {
    return text ? layout::Value(std::move(*text)) : layout::Value();
}

layout::Value to_value(vok::StringMap map) {
    Members members;
    members.reserve(map.size());
    // Keys are const while they sit in a map; an extracted node gives its key up to be moved.
    // Taking begin() each time keeps the map's own order in the object.
    while (!map.empty()) {
        auto node = map.extract(map.begin());
        members.emplace_back(std::move(node.key()), layout::Value(std::move(node.mapped())));
    }
    return layout::Value::object(std::move(members));
}

layout::Value to_value(std::optional<vok::StringMap> map) {
    return map ? to_value(std::move(*map)) : layout::Value();
}

// An absent list and an empty one stay distinct: the first gives a default value, the second an
// array without elements.
layout::Value to_value(const std::optional<std::vector<std::string>>& list) {
    if (!list) {
        return layout::Value();
    }
    std::vector<layout::Value> elements(list->begin(), list->end());
    return layout::Value::array(std::move(elements));
}

layout::Value to_value(tolmi::FrontMatter front_matter) {
    return object_of({
        {"description", layout::Value(std::move(front_matter.description))},
        {"layout", layout::Value(std::move(front_matter.layout))},
        {"title", layout::Value(std::move(front_matter.title))},
        {"user_config", to_value(std::move(front_matter.user_config))},
    });
}

layout::Value to_value(IterContentValues iter_content) {
    Members members;
    members.reserve(iter_content.size());
    while (!iter_content.empty()) {
        auto node = iter_content.extract(iter_content.begin());
        members.emplace_back(std::move(node.key()), layout::Value::array(std::move(node.mapped())));
    }
    return layout::Value::object(std::move(members));
}

layout::Value to_value(const ProjectConfig& config) {
    return layout::Value::object({
        {"copy_files", to_value(config.copy_files)},
        {"dist_dir", layout::Value(config.dist_dir)},
        {"iter_content", to_value(config.iter_content)},
        {"user_config", to_value(config.user_config)},
    });
}

// Each entry becomes an object with the single member `items`: an entry "people" with two items is
// read as people.items, an array of two objects.
layout::Value to_value(DataMap data) {
    Members members;
    members.reserve(data.size());
    while (!data.empty()) {
        auto node = data.extract(data.begin());
        std::vector<layout::Value> items;
        items.reserve(node.mapped().items.size());
        for (vok::StringMap& item : node.mapped().items) {
            items.push_back(to_value(std::move(item)));
        }
        members.emplace_back(
            std::move(node.key()),
            layout::Value::object({{"items", layout::Value::array(std::move(items))}}));
    }
    return layout::Value::object(std::move(members));
}

} // namespace

layout::Value to_value(Page page) {
    return object_of({
        {"content", string_or_null(std::move(page.content))},
        {"data", to_value(std::move(page.data))},
        {"url", layout::Value(std::move(page.url))},
    });
}

// The same page with other content; `page` itself is left as it is. It must be an object with both
// `data` and `url`, as to_value(Page) makes it, since what find returns is dereferenced untested.
layout::Value with_content(const layout::Value& page, std::optional<std::string> content) {
    return object_of({
        {"content", string_or_null(std::move(content))},
        {"data", *page.find("data")},
        {"url", *page.find("url")},
    });
}

SharedContext shared_context(const ProjectConfig& config,
                             std::optional<IterContentValues> iter_content,
                             std::optional<DataMap> data) {
    layout::Value iter = iter_content ? to_value(std::move(*iter_content)) : layout::Value();
    return SharedContext{
        layout::Value::object({{"config", to_value(config)}, {"iter_content", std::move(iter)}}),
        data ? to_value(std::move(*data)) : layout::Value(),
    };
}

// `shared` is only read and its values are copied into the root, so one SharedContext serves any
// number of pages.
layout::Value page_context(const SharedContext& shared, layout::Value page) {
    return object_of({{"data", shared.data}, {"page", std::move(page)}, {"site", shared.site}});
}

} // namespace tarvik
