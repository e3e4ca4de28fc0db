#include "document.hpp"

#include "fs.hpp"
#include "paths.hpp"
#include "tolmi/etolmi.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <vector>

namespace tarvik {
namespace {

constexpr std::string_view no_stem = "Could not get file stem.";
constexpr std::string_view no_parent = "Could not get parent dir.";
constexpr std::string_view prefix_not_found = "prefix not found";

// Only the project's own index document maps to the site root.
constexpr std::string_view root_stem = "index";

// A path split the way the location rule compares paths: repeated and
// trailing separators vanish, and so does "." anywhere but at the start, so
// "site/" and "site" or "./site" and "./site/." name the same components.
std::vector<std::string_view> components(std::string_view path) {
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
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view part = path.substr(at, end - at);
        bool leading_dot = part == "." && at == 0;
        if (!part.empty() && (part != "." || leading_dot)) {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

bool is_name(std::string_view component) {
    return component != "/" && component != "." && component != "..";
}

Result<std::string> relative_parent(std::string_view document, std::string_view project) {
    std::vector<std::string_view> parent = components(document);
    if (parent.empty() || parent.back() == "/") {
        return std::unexpected(bare(std::string(no_parent)));
    }
    parent.pop_back();
    std::vector<std::string_view> base = components(project);
    if (base.size() > parent.size() || !std::equal(base.begin(), base.end(), parent.begin())) {
        return std::unexpected(converted(Source::StripPrefix, prefix_not_found));
    }
    std::string rel;
    for (std::size_t i = base.size(); i < parent.size(); ++i) {
        rel = join_path(rel, parent[i]);
    }
    return rel;
}

} // namespace

std::optional<std::string_view> file_name(std::string_view path) {
    std::vector<std::string_view> parts = components(path);
    if (parts.empty() || !is_name(parts.back())) {
        return std::nullopt;
    }
    return parts.back();
}

std::optional<std::string_view> extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

std::string_view stem(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

Result<DocumentResult> read_document(std::string_view dist_dir, const std::string& path,
                                     std::string_view project) {
    auto text = read_text_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    // read_text_file has checked that the text is UTF-8.
    auto content = tolmi::parse_valid_content(*text);
    if (!content) {
        return std::unexpected(from_error(content.error()));
    }

    std::optional<std::string_view> name = file_name(path);
    if (!name || !unicode::is_valid(stem(*name))) {
        return std::unexpected(bare(std::string(no_stem)));
    }
    std::string_view page_stem = stem(*name);
    auto rel = relative_parent(path, project);
    if (!rel) {
        return std::unexpected(std::move(rel.error()));
    }

    DocumentResult result;
    result.output_dir = join_path(project, dist_dir);
    if (rel->empty() && page_stem == root_stem) {
        result.page.url.push_back('/');
    } else {
        if (!rel->empty()) {
            result.output_dir = join_path(result.output_dir, *rel);
        }
        result.output_dir = join_path(result.output_dir, page_stem);
        // The url is text for layouts; directory names that are not UTF-8
        // still give the output directory their own bytes.
        result.page.url = unicode::to_lossy(join_path(join_path("/", *rel), page_stem));
    }
    result.page.data = std::move(content->front_matter);
    result.page.content = std::move(content->html);
    return result;
}

} // namespace tarvik
