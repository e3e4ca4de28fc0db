/*
 * Pure text work on slash-separated paths: joining, splitting, cutting off a directory and
 * ordering. Nothing here asks the file system, and ".." is kept as an ordinary component.
 * path_below and path_components return views into their argument, so that text must outlive the
 * result.
 */
#include "site/paths.hpp"

#include <algorithm>

namespace tarvik {

std::string join_path(std::string_view base, std::string_view component) {
    if (component.starts_with('/')) {
        return std::string(component);
    }
    std::string joined;
    joined.reserve(base.size() + 1 + component.size());
    joined += base;
    if (!base.empty() && !base.ends_with('/')) {
        joined += '/';
    }
    joined += component;
    return joined;
}

std::optional<std::string_view> path_below(std::string_view path, std::string_view directory) {
    if (!path.starts_with(directory)) {
        return std::nullopt;
    }
    path.remove_prefix(directory.size());
    // A match must end at a component boundary: "site" is a textual prefix of "sitemap/a", but the
    // rest, "map/a", does not begin with a slash, so it is not below.
    if (!path.empty() && !path.starts_with('/') && !directory.ends_with('/')) {
        return std::nullopt;
    }
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return path;
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    // At most one component per separator and one more, so the list is
    // allocated once.
    parts.reserve(static_cast<std::size_t>(std::ranges::count(path, '/')) + 1);
    std::size_t at = 0;
    if (path.starts_with('/')) {
        parts.push_back(path.substr(0, 1));
        at = 1;
    }
    while (at < path.size()) {
        std::size_t end = std::min(path.find('/', at), path.size());
        std::string_view part = path.substr(at, end - at);
        // Only a "." at the very start is kept: "./a/./b" gives ".", "a", "b".
        bool leading_dot = part == "." && at == 0;
        if (!part.empty() && (part != "." || leading_dot)) {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

std::string project_relative(std::string_view path, std::string_view project) {
    std::vector<std::string_view> parts = path_components(path);
    std::vector<std::string_view> base = path_components(project);
    // The size test comes first because std::equal would otherwise read past the end of the
    // shorter list.
    if (base.size() > parts.size() || !std::equal(base.begin(), base.end(), parts.begin())) {
        return std::string(path);
    }
    if (base.size() == parts.size()) {
        return ".";
    }
    std::string rel;
    for (std::size_t i = base.size(); i < parts.size(); ++i) {
        rel = join_path(rel, parts[i]);
    }
    return rel;
}

bool walks_before(std::string_view a, std::string_view b) {
    // The slash gets the lowest key and other bytes move up by one, so "a/b" comes before "a-b",
    // although '-' is the smaller byte.
    auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return std::ranges::lexicographical_compare(a, b, {}, key, key);
}

} // namespace tarvik
