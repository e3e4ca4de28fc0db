/*
 * Joins two path pieces purely as text: "site" and "posts" give "site/posts", and "." or ".." is
 * left unresolved.
 */
#include "paths.hpp"

namespace tarvik {

std::string join_path(std::string_view base, std::string_view component) {
    if (component.starts_with('/')) {
        return std::string(component);
    }
    std::string joined;
    // The extra byte is for the separator.
    joined.reserve(base.size() + 1 + component.size());
    joined += base;
    if (!base.empty() && !base.ends_with('/')) {
        joined += '/';
    }
    joined += component;
    return joined;
}

} // namespace tarvik
