/*
 * Turns a decoded request path into a place relative to the output directory, looks that place up
 * in the plan, and picks a Content-Type from the extension of its last name. resolve() has
 * site_path() refuse or normalise the path first, so the plan is asked only for keys without a
 * leading slash or dot segments. The type functions take such a place, not a request path. Nothing
 * here reads the disk or keeps state between calls.
 */
#include "routes.hpp"

#include "site/document.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"
#include "unicode/ascii.hpp"

#include <array>
#include <utility>

namespace tarvik::serve {
namespace {

constexpr std::string_view bytes_type = "application/octet-stream";
constexpr std::string_view atom_type = "application/atom+xml";

// The usual web types; anything else is served as bytes, which a browser
// downloads instead of guessing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> types = {{
    {"html", html_type},
    {"htm", html_type},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"},
    {"rss", "application/rss+xml"},
    {"atom", atom_type},
    {"txt", text_type},
    {"md", text_type},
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

} // namespace

std::optional<std::string> site_path(std::string_view path) {
    if (!path.starts_with('/')) {
        return std::nullopt;
    }
    std::string_view rest = path.substr(1);
    if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // "/" leaves nothing after its slash and counts as the root directory. One trailing slash is
    // taken off before the split, or "a/" would end in an empty segment and be refused; "a//"
    // still does and is.
    bool directory = rest.empty() || rest.ends_with('/');
    if (!rest.empty() && directory) {
        rest.remove_suffix(1);
    }
    if (!rest.empty()) {
        for (std::size_t start = 0;;) {
            std::size_t end = rest.find('/', start);
            std::string_view segment = rest.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start);
            // Whole segments are compared, so names such as ".well-known" or "..." pass.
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
    // "/a/" becomes "a/" plus page_file and "/" becomes page_file alone, while "/a" stays "a":
    // whether that is a directory is left to resolve().
    if (directory) {
        if (!place.empty()) {
            place += '/';
        }
        place += page_file;
    }
    return place;
}

std::optional<Target> resolve(const SitePlan& plan, std::string_view path) {
    auto place = site_path(path);
    if (!place) {
        return std::nullopt;
    }
    auto found = [&](const std::string& p) -> std::optional<Target> {
        // A place that is in both maps is answered as a page.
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
    // site_path() has already added page_file here, so a second try would look for it inside
    // itself.
    if (path.ends_with('/')) {
        return std::nullopt;
    }
    std::string inside = *place;
    inside += '/';
    inside += page_file;
    return found(inside);
}

std::string_view content_type(std::string_view place) {
    // The extension of the last name: rfind gives npos, and npos + 1 is 0,
    // for a place without a "/".
    std::string_view ext = extension(place.substr(place.rfind('/') + 1)).value_or("");
    // Case is ignored, so "PNG" finds "png". The view returned is of a constant and outlives
    // `place`.
    for (const auto& [known, type] : types) {
        if (unicode::equal_ignoring_ascii_case(ext, known)) {
            return type;
        }
    }
    return bytes_type;
}

std::string_view written_type(std::string_view place) {
    // A feed the build writes is XML by its extension, Atom by its name.
    if (place.substr(place.rfind('/') + 1) == feed_file) {
        return atom_type;
    }
    return content_type(place);
}

bool is_html(std::string_view place) {
    // This compares text, not pointers, so "htm" counts as well as "html"; a place without an
    // extension does not.
    return content_type(place) == html_type;
}

} // namespace tarvik::serve
