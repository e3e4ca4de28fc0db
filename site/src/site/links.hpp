#pragma once

// The links of a rendered page, and where on the site each one leads, for
// finding the ones that lead nowhere.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

struct HtmlLink {
    std::string url;    // the attribute's value as written
    std::size_t offset; // of the value in the page's HTML, in bytes
};

// The href and src attributes of a, img, link and script elements, in
// document order. Comments and the insides of scripts are passed over.
std::vector<HtmlLink> html_links(std::string_view html);

// `text` with its percent escapes ("%C3%A9") decoded.
std::string percent_decoded(std::string_view text);

// The values of the id attributes in `html`, in document order: every
// `id="..."` or `id='...'` after white space, which outside a tag only text
// that is not escaped can hold.
std::vector<std::string> html_ids(std::string_view html);

// The path on the site that `url`, found on the page at `page_url`, leads
// to: resolved against the page (whose index.html is served at its url with
// a trailing "/"), "." and ".." steps taken, percent escapes decoded, query
// and fragment dropped. Nothing for a link that leaves the site (a scheme
// such as "https:" or "mailto:", or "//host") or stays on the page ("",
// "#top", "?q").
std::optional<std::string> site_path(std::string_view url, std::string_view page_url);

} // namespace tarvik
