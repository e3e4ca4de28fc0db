#pragma once

// Content documents: a VOK front matter, the separator "(^-^)" and a Tolmi
// body, read at the level of text.

#include "tolmi/error.hpp"
#include "tolmi/lexer.hpp"
#include "vok/deserialize.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tolmi {

inline constexpr std::string_view content_separator = "(^-^)";

struct FrontMatter {
    std::string title;
    std::string layout;
    std::string description;
    std::optional<vok::StringMap> user_config;
    friend bool operator==(const FrontMatter&, const FrontMatter&) = default;
};

struct Content {
    FrontMatter front_matter;
    std::optional<std::string> html; // absent when the document has no body
    friend bool operator==(const Content&, const Content&) = default;
};

// What reading a body reuses from one body to the next: its tokens, and its
// HTML before it is copied out at its exact size. A caller that reads many
// documents keeps one per thread and passes it to each call; the calls
// without one use a fresh one. Its contents between calls mean nothing.
struct Scratch {
    std::vector<detail::Piece> pieces;
    std::string html;
};

// Body text to HTML: lexed (bytes that are not UTF-8 become U+FFFD), parsed and rendered; the first
// error is returned unchanged.
std::expected<std::string, Error> render_markup(std::string_view body);
std::expected<std::string, Error> render_markup(std::string_view body, Scratch& scratch);
// The same for a body already checked to be valid UTF-8, as parse_valid_content.
std::expected<std::string, Error> render_valid_markup(std::string_view body, Scratch& scratch);

// The pieces of a document between separators that hold more than white
// space, views into `document_text`: one is the front matter alone, two are
// front matter and body. No piece, or a third, is an error of the document.
struct ContentParts {
    std::string_view front_matter;
    std::optional<std::string_view> body;
};
std::expected<ContentParts, Error> split_content(std::string_view document_text);

// The front matter written at `front_matter`, a view into `document_text`;
// a failure carries the VOK message unchanged, at its place in the whole
// document. For every format of content document alike.
std::expected<FrontMatter, Error> read_front_matter(std::string_view document_text,
                                                    std::string_view front_matter);

// Reads the pieces split_content finds. A front-matter failure carries the
// VOK message unchanged.
std::expected<Content, Error> parse_content(std::string_view document_text);
std::expected<Content, Error> parse_content(std::string_view document_text, Scratch& scratch);
// The same for text already checked to be valid UTF-8, such as a file read
// as text, whose body is then not checked a second time. Other text must go
// to parse_content.
std::expected<Content, Error> parse_valid_content(std::string_view document_text);
std::expected<Content, Error> parse_valid_content(std::string_view document_text, Scratch& scratch);

} // namespace tolmi

template <> struct vok::Describe<tolmi::FrontMatter> {
    static constexpr auto fields = std::tuple{
        vok::field("title", &tolmi::FrontMatter::title),
        vok::field("layout", &tolmi::FrontMatter::layout),
        vok::field("description", &tolmi::FrontMatter::description),
        vok::field("user_config", &tolmi::FrontMatter::user_config),
    };
};
