#pragma once

// The content-document reader: one *.etolmi file becomes a page with its
// front matter, its body HTML, its url and the directory of its index.html.
// Also the file-name rules every step of a build uses to pick files by
// extension.

#include "site/error.hpp"
#include "site/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// The last component of a path ("post.etolmi" for "blog/post.etolmi"), or
// nothing for a path that ends in "/" alone, "." or "..".
std::optional<std::string_view> file_name(std::string_view path);

// The text after the last "." of a file name. A name without a dot, or whose
// only dot is its first character (".profile"), has none; "notes." has an
// empty one.
std::optional<std::string_view> extension(std::string_view name);

// The file name without its last extension ("a.b" for "a.b.etolmi").
std::string_view stem(std::string_view name);

// Where the page of the document at `path` goes: the directory of its
// index.html and its url. A function of the path alone, so it is known before
// the document is read. Failures are those of read_document, not yet located.
struct PagePlace {
    std::string output_dir;
    std::string url;
};
Result<PagePlace> page_place(std::string_view dist_dir, const std::string& path,
                             std::string_view project);

// Every failure is located in the document.
Result<DocumentResult> read_document(std::string_view dist_dir, const std::string& path,
                                     std::string_view project);
// The same with the caller's buffers for the body, one per thread, kept from
// document to document.
Result<DocumentResult> read_document(std::string_view dist_dir, const std::string& path,
                                     std::string_view project, tolmi::Scratch& scratch);

} // namespace tarvik
