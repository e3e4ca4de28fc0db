/*
 * Finds links and ids in HTML and turns a link into a path within the site, scanning the text
 * directly without building a tree. html_links() gives each `href` or `src` value of four elements
 * as written, with its offset, and html_ids() gives quoted id values. site_path() takes a URL and
 * the URL of the page it stands on, and resolves the two to a decoded, normalised path, or to
 * nothing when the URL leads off the site or names no path.
 */
#include "site/links.hpp"

#include "unicode/ascii.hpp"

#include <algorithm>
#include <array>

namespace tarvik {
namespace {

constexpr std::array linking_elements{std::string_view("a"), std::string_view("img"),
                                      std::string_view("link"), std::string_view("script")};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

using unicode::equal_ignoring_ascii_case;

// Finds `needle` from `from` on, ASCII letters of any case; npos when absent.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (equal_ignoring_ascii_case(text.substr(at, needle.size()), needle)) {
            return at;
        }
    }
    return std::string_view::npos;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "scheme:" before any "/", "?" or "#".
bool has_scheme(std::string_view url) {
    if (url.empty() || !is_ascii_alpha(url.front())) {
        return false;
    }
    // `mailto:x` has a scheme; `a/b:c` has none, because the slash comes before the colon.
    for (char c : url) {
        if (c == ':') {
            return true;
        }
        if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

} // namespace

std::vector<HtmlLink> html_links(std::string_view html) {
    std::vector<HtmlLink> links;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.substr(at).starts_with("<!--")) {
            std::size_t end = html.find("-->", at + 4);
            // A comment that is never closed hides the rest of the text.
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // A closing tag such as `</a>` gives an empty name here, since the slash is no letter, and
        // so is passed over. name_end is always past the `<`, so the outer loop moves on.
        std::size_t name_end = at + 1;
        while (name_end < html.size() && (is_ascii_alpha(html[name_end]) ||
                                          (html[name_end] >= '0' && html[name_end] <= '9'))) {
            ++name_end;
        }
        std::string_view name = html.substr(at + 1, name_end - at - 1);
        at = name_end;
        bool linking = std::ranges::any_of(linking_elements, [&](std::string_view element) {
            return equal_ignoring_ascii_case(name, element);
        });
        if (!linking) {
            continue;
        }
        // The attributes, up to the ">" that ends the tag.
        while (at < html.size() && html[at] != '>') {
            if (is_space(html[at]) || html[at] == '/') {
                ++at;
                continue;
            }
            // The name is empty only when the character here is `=`, which is consumed below, so
            // each turn of the loop advances.
            std::size_t attribute = at;
            while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' &&
                   html[at] != '/') {
                ++at;
            }
            std::string_view attribute_name = html.substr(attribute, at - attribute);
            while (at < html.size() && is_space(html[at])) {
                ++at;
            }
            // An attribute without a value, such as `async`; `at` already stands on whatever
            // follows it.
            if (at >= html.size() || html[at] != '=') {
                continue;
            }
            ++at;
            while (at < html.size() && is_space(html[at])) {
                ++at;
            }
            // In `<a href="x.html">` the opening quote is at 8, so value = 9, value_end = 15 and
            // `at` goes on from 16, the `>`.
            std::size_t value = at;
            std::size_t value_end = at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                char quote = html[at];
                value = at + 1;
                value_end = html.find(quote, value);
                if (value_end == std::string_view::npos) {
                    value_end = html.size();
                }
                at = std::min(value_end + 1, html.size());
            } else {
                // A slash does not end an unquoted value, though it ends a name, so `href=/docs/`
                // is read whole.
                while (at < html.size() && !is_space(html[at]) && html[at] != '>') {
                    ++at;
                }
                value_end = at;
            }
            if (equal_ignoring_ascii_case(attribute_name, "href") ||
                equal_ignoring_ascii_case(attribute_name, "src")) {
                links.push_back({std::string(html.substr(value, value_end - value)), value});
            }
        }
        // A script's text is not markup: a "<a" in it is no link.
        if (equal_ignoring_ascii_case(name, "script")) {
            std::size_t end = find_ignoring_case(html, "</script", at);
            // Left on the `</script` itself, which the outer loop then reads as a tag with an
            // empty name.
            at = end == std::string_view::npos ? html.size() : end;
        }
    }
    return links;
}

// Decodes in a single pass, so `%2541` becomes `%41` and not `A`. A `%` without two hex digits
// after it is kept as it is, as in `100%`.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit(text[i + 1]);
            int low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For `%41` this is 4 * 16 + 1 = 65, the letter `A`.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<std::string> html_ids(std::string_view html) {
    std::vector<std::string> ids;
    for (std::size_t at = html.find("id="); at != std::string_view::npos;
         at = html.find("id=", at + 3)) {
        // The space required in front keeps `data-id="x"` from counting as an id.
        if (at == 0 || !is_space(html[at - 1]) || at + 3 >= html.size()) {
            continue;
        }
        const char quote = html[at + 3];
        if (quote != '"' && quote != '\'') {
            continue;
        }
        std::size_t end = html.find(quote, at + 4);
        if (end == std::string_view::npos) {
            break;
        }
        ids.emplace_back(html.substr(at + 4, end - at - 4));
    }
    return ids;
}

// On the page `/docs/intro/`, the URL `../img/a%20b.png?v=2` loses its query, is joined to
// `/docs/intro/../img/a%20b.png`, and comes out as `/docs/img/a b.png`.
std::optional<std::string> site_path(std::string_view url, std::string_view page_url) {
    while (!url.empty() && is_space(url.front())) {
        url.remove_prefix(1);
    }
    while (!url.empty() && is_space(url.back())) {
        url.remove_suffix(1);
    }
    // A URL that starts with two slashes names a host of its own.
    if (url.starts_with("//") || has_scheme(url)) {
        return std::nullopt;
    }
    // npos is the largest value, so the smaller of the two is the first mark present, and with
    // neither the whole URL stays. Cutting before decoding keeps an encoded `%3F` as part of the
    // name. A bare `#top` leaves nothing.
    url = url.substr(0, std::min(url.find('?'), url.find('#')));
    if (url.empty()) {
        return std::nullopt;
    }
    std::string joined;
    if (url.starts_with('/')) {
        joined = url;
    } else {
        joined = page_url;
        // The page's URL is taken as a directory: `x.png` on `/docs/intro` becomes
        // `/docs/intro/x.png`.
        if (!joined.ends_with('/')) {
            joined += '/';
        }
        joined += url;
    }
    std::string decoded = percent_decoded(joined);

    // The steps of the path, "." and ".." taken; ".." at the top stays there.
    // A path ending in "/", "." or ".." names a directory.
    std::vector<std::string_view> steps;
    std::string_view rest = decoded;
    bool directory = false;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view step = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Set anew at each step, so the last one decides: `/a/b/` and `/a/b/.` are directories,
        // `/a/b` is not.
        directory = slash != std::string_view::npos || step == "." || step == "..";
        if (step == "..") {
            if (!steps.empty()) {
                steps.pop_back();
            }
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
    }
    std::string path;
    for (std::string_view step : steps) {
        path += '/';
        path += step;
    }
    // With no steps left, as after `/a/..`, the path is the root `/`.
    if (path.empty() || directory) {
        path += '/';
    }
    return path;
}

} // namespace tarvik
