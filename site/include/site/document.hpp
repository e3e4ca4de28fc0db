#pragma once

// The content-document reader: one *.etolmi file, or with the markdown
// extension one *.md page, becomes a page with its front matter, its body
// HTML, its url and the directory of its index.html. Also the file-name
// rules every step of a build uses to pick files by extension.

#include "site/config.hpp"
#include "site/error.hpp"
#include "site/records.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class HighlightScratch;

// What a thread reading documents keeps from one to the next: the buffers of
// a body and the highlighter's parser for its code blocks.
struct DocumentScratch {
    DocumentScratch();
    ~DocumentScratch();
    DocumentScratch(const DocumentScratch&) = delete;
    DocumentScratch& operator=(const DocumentScratch&) = delete;

    tolmi::Scratch body;
    std::unique_ptr<HighlightScratch> code;
};

// The last component of a path ("post.etolmi" for "blog/post.etolmi"), or
// nothing for a path that ends in "/" alone, "." or "..".
std::optional<std::string_view> file_name(std::string_view path);

// The text after the last "." of a file name. A name without a dot, or whose
// only dot is its first character (".profile"), has none; "notes." has an
// empty one.
std::optional<std::string_view> extension(std::string_view name);

// The file name without its last extension ("a.b" for "a.b.etolmi").
std::string_view stem(std::string_view name);

// Whether the file name of `path` has the extension `wanted`.
bool has_extension(std::string_view path, std::string_view wanted);

// Whether a regular file at `path` may be a page of the project: every
// *.etolmi file; with the markdown extension on, also every *.md file, of
// which keep_pages keeps those that are pages.
bool is_content_document(const std::string& path, const ProjectConfig& config);

// Drops from documents[from..] the *.md files whose text has no line that
// is exactly the separator (a README, notes): they are no pages, and neither
// is one that cannot be read as text. The order of the rest is kept. With
// `texts`, it ends as long as `documents`, holding at the index of each
// Markdown page kept its text, for read_document (empty for the others).
// A file for which `looked_at_elsewhere` is true is kept without a look, for
// the caller to decide on.
void keep_pages(std::vector<std::string>& documents, std::size_t from, const ProjectConfig& config,
                std::vector<std::string>* texts = nullptr,
                const std::function<bool(std::string_view)>& looked_at_elsewhere = {});

// Whether the text of a *.md file makes it a page once the markdown
// extension is on (for telling that it is off).
bool reads_as_markdown_page(std::string_view text);

// Two documents of one directory with the same stem, a *.etolmi and a *.md
// one, would write the same page: of such pairs among `documents`, the one a
// walk by name meets whole first fails, naming both in that order, located
// at the later one (the same on every machine).
Result<void> distinct_places(const std::vector<std::string>& documents, std::string_view project);

// Where the page of the document at `path` goes: the directory of its
// index.html and its url. A function of the path alone, so it is known before
// the document is read. Failures are those of read_document, not yet located.
struct PagePlace {
    std::string output_dir;
    std::string url;
};
Result<PagePlace> page_place(std::string_view dist_dir, const std::string& path,
                             std::string_view project);

// Whether read_document turns the body into HTML, or leaves the page's
// `content` absent without looking at the body (whose faults, not being
// UTF-8 among them, it then does not find), for a page whose body is read
// again when it is needed.
enum class Body { Html, Skipped };

// Every failure is located in the document.
Result<DocumentResult> read_document(std::string_view dist_dir, const std::string& path,
                                     std::string_view project);
// The same with the caller's buffers for the body, one per thread, kept from
// document to document, and the document's text when keep_pages has read it
// already (empty: read here).
Result<DocumentResult> read_document(std::string_view dist_dir, const std::string& path,
                                     std::string_view project, DocumentScratch& scratch,
                                     std::string text_read = {}, Body body = Body::Html);

// The HTML of a document's body alone (nothing when it has none), for a page
// whose front matter is at hand already, from `text_read` when given (the
// text a reading without the body kept) or else the file; where that reading
// fails, the whole document's reading and its failure.
Result<std::optional<std::string>> read_body(std::string_view dist_dir, const std::string& path,
                                             std::string_view project, DocumentScratch& scratch,
                                             std::string text_read = {});

} // namespace tarvik
