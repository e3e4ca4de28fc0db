#pragma once

// Markdown pages: a VOK front matter, the separator on a line of its own, and
// a CommonMark body with tables, strikethrough, task lists and autolinks.
// Private to the site library; the document reader is its one user.

#include "tolmi/etolmi.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

class HighlightScratch;

// Whether this build reads Markdown at all: without its parser library the
// extension is there by name only, and a page of it fails to read.
extern const bool markdown_available;

// A Markdown file is a page when a line of its text is exactly the separator
// (a line break of "\r\n" allowed): the front matter is what comes before
// the first such line, the body what follows it. Any other "(^-^)" is text
// of the body. A file without that line (a README, notes) is no page.
struct MarkdownParts {
    std::string_view front_matter;
    std::optional<std::string_view> body; // absent when only white space follows
};
std::optional<MarkdownParts> split_markdown(std::string_view text);

// Gets the highlighter ready for the languages of the fenced code blocks in
// a Markdown file's `text`, for a thread that reads pages before they are
// rendered. Only a hint: what it takes for a fence need not be one.
void prepare_code_languages(std::string_view text);

// Appends the HTML of a Markdown body to `out`. Every heading gets an id
// from its text, unique on the page; a fenced code block goes to the
// highlighter with the first word of its info string, on the caller's scratch
// (one per thread).
//
// A NUL byte must follow the body in memory, as one follows the text of a
// std::string and every tail of it. The parser (md4c 0.4.8) peeks at the
// byte just past the end where a construct runs up to it: an inline link
// left open after its "(" or its destination, a number that may begin a
// list item, a quoted block of raw HTML. A NUL there is none of the characters it looks for, which
// keeps its positions within the body; any other byte can be taken for a
// closing ")" or a list item's "." and send it reading beyond the end.
void render_markdown(std::string_view body, std::string& out, HighlightScratch& code);

// The page of a Markdown file's text, already checked to be UTF-8, with the
// same front matter and messages as a Tolmi page; `html` is the caller's
// buffer, kept from page to page, as is `code`.
std::expected<tolmi::Content, tolmi::Error>
read_markdown(const std::string& text, std::string& html, HighlightScratch& code);

} // namespace tarvik
