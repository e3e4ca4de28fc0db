#include "routes.hpp"

#include "unicode/ascii.hpp"

#include <array>
#include <utility>

namespace tarvik::serve {
namespace {

constexpr std::string_view index_file = "index.html";
constexpr std::string_view bytes_type = "application/octet-stream";

// The usual web types; anything else is served as bytes, which a browser
// downloads instead of guessing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> types = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"},
    {"rss", "application/rss+xml"},
    {"atom", "application/atom+xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/plain; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
}};

std::string_view extension_of(std::string_view place) {
    std::size_t slash = place.rfind('/');
    std::string_view name = slash == std::string_view::npos ? place : place.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

} // namespace

std::optional<std::string> site_path(std::string_view path) {
    if (!path.starts_with('/')) {
        return std::nullopt;
    }
    std::string_view rest = path.substr(1);
    if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    bool directory = rest.empty() || rest.ends_with('/');
    if (!rest.empty() && directory) {
        rest.remove_suffix(1);
    }
    if (!rest.empty()) {
        for (std::size_t start = 0;;) {
            std::size_t end = rest.find('/', start);
            std::string_view segment = rest.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (segment.empty() || segment == "." || segment == "..") {
                return std::nullopt;
            }
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
    }
    std::string place(rest);
    if (directory) {
        if (!place.empty()) {
            place += '/';
        }
        place += index_file;
    }
    return place;
}

std::optional<Target> resolve(const SitePlan& plan, std::string_view path) {
    auto place = site_path(path);
    if (!place) {
        return std::nullopt;
    }
    auto found = [&](const std::string& p) -> std::optional<Target> {
        if (plan.pages.contains(p)) {
            return Target{Target::Kind::Page, p};
        }
        if (plan.files.contains(p)) {
            return Target{Target::Kind::File, p};
        }
        return std::nullopt;
    };
    if (auto exact = found(*place)) {
        return exact;
    }
    if (path.ends_with('/')) {
        return std::nullopt;
    }
    std::string inside = *place;
    inside += '/';
    inside += index_file;
    return found(inside);
}

std::string_view content_type(std::string_view place) {
    std::string_view ext = extension_of(place);
    for (const auto& [known, type] : types) {
        if (unicode::equal_ignoring_ascii_case(ext, known)) {
            return type;
        }
    }
    return bytes_type;
}

bool is_html(std::string_view place) {
    return content_type(place).starts_with("text/html");
}

} // namespace tarvik::serve
