#pragma once

// From a request's path to what the site has there, the way a static host
// maps urls onto the files of a built site.

#include "site/plan.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvik::serve {

// The path below the output directory that a request names, with "/", "/a/"
// and "/a" meaning the index.html of their directory. Nothing is returned
// for a path that could leave the site or that no file system spells the
// same way everywhere: a "." or ".." segment, an empty segment ("//etc"), a
// backslash, a NUL, or anything not starting with "/". `path` has had its
// percent-encoding decoded once, so "%2e%2e" arrives here as "..".
std::optional<std::string> site_path(std::string_view path);

struct Target {
    enum class Kind { Page, File };
    Kind kind;
    std::string place; // the key in the plan's pages or files
};

// What the plan serves at a request path: the exact place first, then the
// index.html of a directory of that name.
std::optional<Target> resolve(const SitePlan& plan, std::string_view path);

// The Content-Type for a place by its extension; unknown kinds are bytes.
std::string_view content_type(std::string_view place);
// The same for a file the build writes itself rather than copies: a feed
// there is Atom.
std::string_view written_type(std::string_view place);

// The types of pages and of the plain texts the server writes itself.
inline constexpr const char* html_type = "text/html; charset=utf-8";
inline constexpr const char* text_type = "text/plain; charset=utf-8";

// Whether the Content-Type is that of an HTML page.
bool is_html(std::string_view place);

} // namespace tarvik::serve
