#include "site/document.hpp"

#include "highlight.hpp"
#include "markdown.hpp"
#include "site/extensions.hpp"
#include "site/fs.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "tolmi/etolmi.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tarvik {
namespace {

// Only the project's own index document maps to the site root.
constexpr std::string_view root_stem = "index";

bool is_name(std::string_view component) {
    return component != "/" && component != "." && component != "..";
}

// Compares whole components, not characters, so a project "/site" does not match a document
// "/site-old/a.etolmi". A document directly in the project gives an empty string, which page_place
// relies on to recognise the site root.
Result<std::string> relative_parent(std::string_view document, std::string_view project) {
    std::vector<std::string_view> parent = path_components(document);
    if (parent.empty() || parent.back() == "/") {
        return std::unexpected(bare(std::string(messages::no_parent)));
    }
    parent.pop_back();
    std::vector<std::string_view> base = path_components(project);
    // The size test must come first: std::equal reads as many components from parent as base has.
    if (base.size() > parent.size() || !std::equal(base.begin(), base.end(), parent.begin())) {
        return std::unexpected(converted(Source::StripPrefix, messages::prefix_not_found));
    }
    std::string rel;
    for (std::size_t i = base.size(); i < parent.size(); ++i) {
        rel = join_path(rel, parent[i]);
    }
    return rel;
}

// The front matter as the whole reading finds it, the body left unread, in
// text checked to be UTF-8 as far as the front matter only; nothing when the
// front matter is not UTF-8.
std::optional<std::expected<tolmi::Content, tolmi::Error>>
front_matter_alone(const std::string& path, std::string_view text) {
    std::string_view front_matter = text;
    if (has_extension(path, markdown_extension)) {
        if (auto parts = split_markdown(text)) {
            front_matter = parts->front_matter;
        }
    } else {
        auto parts = tolmi::split_content(text);
        if (!parts) {
            return std::unexpected(std::move(parts.error()));
        }
        front_matter = parts->front_matter;
    }
    const auto front_end =
        static_cast<std::size_t>(front_matter.data() + front_matter.size() - text.data());
    if (!unicode::is_valid(text.substr(0, front_end))) {
        return std::nullopt;
    }
    auto read = tolmi::read_front_matter(text, front_matter);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return tolmi::Content{std::move(*read), std::nullopt};
}

} // namespace

bool has_extension(std::string_view path, std::string_view wanted) {
    // A path as a walk makes it ends in its file name; only other forms
    // ("a.md/", "a.md/.") need its components, which are made at a cost.
    std::string_view last = path.substr(path.rfind('/') + 1);
    std::optional<std::string_view> name = last;
    if (last.empty() || last == "." || last == "..") {
        name = file_name(path);
    }
    return name && extension(*name) == wanted;
}

bool reads_as_markdown_page(std::string_view text) {
    return split_markdown(text).has_value();
}

bool is_content_document(const std::string& path, const ProjectConfig& config) {
    return has_extension(path, document_extension) ||
           (has_extension(path, markdown_extension) && extension_on(config, Extension::markdown));
}

void keep_pages(std::vector<std::string>& documents, std::size_t from, const ProjectConfig& config,
                std::vector<std::string>* texts,
                const std::function<bool(std::string_view)>& looked_at_elsewhere) {
    if (texts != nullptr) {
        texts->resize(documents.size());
    }
    if (!extension_on(config, Extension::markdown)) {
        return;
    }
    std::vector<std::size_t> to_read;
    for (std::size_t i = 0; i < documents.size() - from; ++i) {
        const std::string& path = documents[from + i];
        if (has_extension(path, markdown_extension) &&
            !(looked_at_elsewhere && looked_at_elsewhere(path))) {
            to_read.push_back(i);
        }
    }
    if (to_read.empty()) {
        return;
    }
    // Read on several threads, and kept for reading the page: opening a file
    // is what a build of many small pages spends most of its time on.
    std::vector<std::string> read(documents.size() - from);
    std::vector<char> keep(read.size(), 1);
    struct NoState {};
    // Threads that only open and read queue on the kernel's lock of the
    // process's file table: past about eight they spin on it, not read more.
    constexpr std::size_t max_readers = 8;
    (void)run_in_order<NoState>(
        to_read.size(), std::min(job_count(), max_readers), [&](std::size_t n, NoState&) {
            const std::size_t i = to_read[n];
            auto text = read_text_file(documents[from + i]);
            keep[i] = static_cast<char>(text && reads_as_markdown_page(*text));
            if (keep[i] != 0) {
                prepare_code_languages(*text);
                read[i] = std::move(*text);
            }
            return Result<void>{};
        });
    std::size_t kept = from;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (keep[i] == 0) {
            continue;
        }
        if (kept != from + i) {
            documents[kept] = std::move(documents[from + i]);
        }
        if (texts != nullptr) {
            (*texts)[kept] = std::move(read[i]);
        }
        ++kept;
    }
    documents.resize(kept);
    if (texts != nullptr) {
        texts->resize(kept);
    }
}

Result<void> distinct_places(const std::vector<std::string>& documents, std::string_view project) {
    // Only a Markdown page can share a place with another document, and a
    // site is most often written in one of the two forms: the places of the
    // fewer are looked up.
    std::vector<std::pair<std::string_view, const std::string*>> tolmi;
    std::vector<std::pair<std::string_view, const std::string*>> markdown;
    for (const std::string& path : documents) {
        const bool is_markdown = has_extension(path, markdown_extension);
        std::string_view place(path);
        place.remove_suffix((is_markdown ? markdown_extension : document_extension).size() + 1);
        (is_markdown ? markdown : tolmi).emplace_back(place, &path);
    }
    if (tolmi.empty() || markdown.empty()) {
        return {};
    }
    const auto& fewer = tolmi.size() < markdown.size() ? tolmi : markdown;
    const auto& more = tolmi.size() < markdown.size() ? markdown : tolmi;
    std::unordered_map<std::string_view, const std::string*> by_place(fewer.begin(), fewer.end());
    const std::string* first = nullptr;
    const std::string* second = nullptr;
    for (const auto& [place, path] : more) {
        auto same = by_place.find(place);
        if (same == by_place.end()) {
            continue;
        }
        // The pair whose later document comes first in walk order.
        const std::string* earlier = walks_before(*path, *same->second) ? path : same->second;
        const std::string* later = earlier == path ? same->second : path;
        if (second == nullptr || walks_before(*later, *second)) {
            first = earlier;
            second = later;
        }
    }
    if (second == nullptr) {
        return {};
    }
    TarvikError error = bare(messages::same_place(project_relative(*first, project),
                                                  project_relative(*second, project)));
    return std::unexpected(in_file(std::move(error), project_relative(*second, project)));
}

// The result is a view, not a copy, so the text behind `path` has to outlive it.
std::optional<std::string_view> file_name(std::string_view path) {
    std::vector<std::string_view> parts = path_components(path);
    if (parts.empty() || !is_name(parts.back())) {
        return std::nullopt;
    }
    return parts.back();
}

// The last dot decides: "a.tar.gz" gives "gz", and "a." gives an empty extension rather than none.
// A leading dot alone starts no extension, so ".hidden" has none.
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

Result<PagePlace> page_place(std::string_view dist_dir, const std::string& path,
                             std::string_view project) {
    std::optional<std::string_view> name = file_name(path);
    if (!name || !unicode::is_valid(stem(*name))) {
        return std::unexpected(bare(std::string(messages::no_stem)));
    }
    std::string_view page_stem = stem(*name);
    // "..etolmi" and "...etolmi" would place their page at the output
    // directory itself or above it, over another page or outside the site.
    if (page_stem == "." || page_stem == "..") {
        return std::unexpected(bare(messages::dot_stem(path, page_stem)));
    }
    auto rel = relative_parent(path, project);
    if (!rel) {
        return std::unexpected(std::move(rel.error()));
    }
    PagePlace place;
    place.output_dir = join_path(project, dist_dir);
    // With "dist" as dist_dir, a top-level "index.etolmi" gets "/" and the output directory
    // itself, while "blog/index.etolmi" gets "/blog/index" and "dist/blog/index".
    if (rel->empty() && page_stem == root_stem) {
        place.url.push_back('/');
    } else {
        if (!rel->empty()) {
            place.output_dir = join_path(place.output_dir, *rel);
        }
        place.output_dir = join_path(place.output_dir, page_stem);
        // The url is text for layouts; directory names that are not UTF-8
        // still give the output directory their own bytes.
        place.url = unicode::to_lossy(join_path(join_path("/", *rel), page_stem));
    }
    return place;
}

DocumentScratch::DocumentScratch() : code(std::make_unique<HighlightScratch>()) {}
DocumentScratch::~DocumentScratch() = default;

Result<DocumentResult> read_document(std::string_view dist_dir, const std::string& path,
                                     std::string_view project) {
    DocumentScratch scratch;
    return read_document(dist_dir, path, project, scratch);
}

Result<DocumentResult> read_document(std::string_view dist_dir, const std::string& path,
                                     std::string_view project, DocumentScratch& scratch,
                                     std::string text_read, Body body) {
    auto in_document = [&](TarvikError error) {
        return std::unexpected(in_file(std::move(error), project_relative(path, project)));
    };
    Result<std::string> text = std::move(text_read);
    if (text->empty()) {
        // A body not read is checked to be UTF-8 when it is.
        text = body == Body::Skipped ? read_file_bytes(path) : read_text_file(path);
    }
    if (!text) {
        return in_document(std::move(text.error()));
    }
    std::optional<std::expected<tolmi::Content, tolmi::Error>> alone;
    if (body == Body::Skipped && !(alone = front_matter_alone(path, *text))) {
        // Its failure as the whole reading meets it.
        text = read_text_file(path);
        if (!text) {
            return in_document(std::move(text.error()));
        }
    }
    // read_text_file has checked that the text is UTF-8.
    auto content = alone ? std::move(*alone)
                   : has_extension(path, markdown_extension)
                       ? read_markdown(*text, scratch.body.html, *scratch.code)
                       : tolmi::parse_valid_content(*text, scratch.body);
    if (!content) {
        return std::unexpected(from_error(content.error(), project_relative(path, project)));
    }

    auto place = page_place(dist_dir, path, project);
    if (!place) {
        return in_document(std::move(place.error()));
    }
    DocumentResult result;
    result.output_dir = std::move(place->output_dir);
    result.page.url = std::move(place->url);
    result.page.data = std::move(content->front_matter);
    result.page.content = std::move(content->html);
    if (alone) {
        result.text = std::move(*text);
    }
    return result;
}

Result<std::optional<std::string>> read_body(std::string_view dist_dir, const std::string& path,
                                             std::string_view project, DocumentScratch& scratch,
                                             std::string text_read) {
    // Text kept from the front matter's reading is not yet known to be UTF-8
    // beyond the front matter; where it is not, the file's reading tells so.
    auto text = text_read.empty() || !unicode::is_valid(text_read)
                    ? read_text_file(path)
                    : Result<std::string>(std::move(text_read));
    if (text && has_extension(path, markdown_extension)) {
        auto parts = split_markdown(*text);
        if (!parts || !parts->body) {
            return std::nullopt;
        }
        if (markdown_available) {
            scratch.body.html.clear();
            render_markdown(*parts->body, scratch.body.html, *scratch.code);
            return std::string(scratch.body.html);
        }
    } else if (text) {
        if (auto parts = tolmi::split_content(*text)) {
            if (!parts->body) {
                return std::nullopt;
            }
            if (auto html = tolmi::render_valid_markup(*parts->body, scratch.body)) {
                return std::move(*html);
            }
        }
    }
    auto document =
        read_document(dist_dir, path, project, scratch, text ? std::move(*text) : std::string());
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    return std::move(document->page.content);
}

} // namespace tarvik
