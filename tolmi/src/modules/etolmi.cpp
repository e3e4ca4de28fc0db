#include "tolmi/etolmi.hpp"

#include "../messages.hpp"
#include "../valid_text.hpp"
#include "tolmi/html.hpp"
#include "tolmi/lexer.hpp"
#include "tolmi/parser.hpp"
#include "unicode/classes.hpp"
#include "unicode/position.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <vector>

namespace tolmi {
namespace {

// Beyond ASCII a piece is decoded a window at a time, so that a body of
// thousands of characters is not decoded whole when its first one decides.
constexpr std::size_t blank_window = 64;

bool is_blank(std::string_view piece) {
    std::size_t i = 0;
    for (; i < piece.size() && static_cast<unsigned char>(piece[i]) < 0x80; ++i) {
        if (!unicode::is_white_space(static_cast<unsigned char>(piece[i]))) {
            return false;
        }
    }
    while (i < piece.size()) {
        // Cut where a character begins, so that no character is split.
        std::size_t cut = std::min(piece.size(), i + blank_window);
        while (cut < piece.size() && unicode::is_continuation_byte(piece[cut])) {
            ++cut;
        }
        for (char32_t c : unicode::decode_lossy(piece.substr(i, cut - i))) {
            if (!unicode::is_white_space(c)) {
                return false;
            }
        }
        i = cut;
    }
    return true;
}

// The body of render_markup; `valid` when the caller has checked the text.
// Rendered straight from tokens that point into the body, in the caller's
// buffer, then copied out at its exact size: a site holds the HTML of every
// listed page at once, and a string grown by doubling would keep up to as
// much again unused.
std::expected<std::string, Error> render_body(std::string_view body, bool valid, Scratch& scratch) {
    std::string repaired;
    if (!valid && !unicode::is_valid(body)) {
        repaired = unicode::to_lossy(body);
        body = repaired;
    }
    if (auto lexed = detail::lex_pieces(body, scratch.pieces); !lexed) {
        return std::unexpected(std::move(lexed.error()));
    }
    scratch.html.clear();
    if (auto rendered = detail::render_pieces(scratch.pieces, body, scratch.html); !rendered) {
        return std::unexpected(std::move(rendered.error()));
    }
    return std::string(scratch.html);
}

// An error of the piece at `start` of the document, its position moved from
// the piece into the whole document.
Error in_document(std::string_view document, std::size_t start, Part part, Error error) {
    error.part = part;
    if (error.position) {
        const unicode::Position base = unicode::position_at(document, start);
        const unicode::Position p = *error.position;
        error.position = unicode::Position{start + p.offset, base.line + p.line - 1,
                                           p.line == 1 ? base.column + p.column - 1 : p.column};
    }
    return error;
}

Error document_error(std::string_view document, std::size_t at) {
    return Error{std::string(messages::not_deserializable), unicode::position_at(document, at),
                 Part::Document};
}

std::expected<Content, Error> read_content(std::string_view document_text, bool valid,
                                           Scratch& scratch) {
    auto parts = split_content(document_text);
    if (!parts) {
        return std::unexpected(std::move(parts.error()));
    }
    const auto start_of = [&](std::string_view piece) {
        return static_cast<std::size_t>(piece.data() - document_text.data());
    };

    // The front matter is read first, so its fault is the one reported when
    // both parts are faulty.
    auto front_matter = read_front_matter(document_text, parts->front_matter);
    if (!front_matter) {
        return std::unexpected(std::move(front_matter.error()));
    }
    Content content{std::move(*front_matter), std::nullopt};
    if (parts->body) {
        auto html = render_body(*parts->body, valid, scratch);
        if (!html) {
            return std::unexpected(in_document(document_text, start_of(*parts->body), Part::Body,
                                               std::move(html.error())));
        }
        content.html = std::move(*html);
    }
    return content;
}

} // namespace

std::expected<ContentParts, Error> split_content(std::string_view document_text) {
    // At most two pieces are kept; a third non-blank one already decides.
    std::string_view kept[2];
    std::size_t count = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = document_text.find(content_separator, from);
        const std::string_view piece = document_text.substr(
            from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!is_blank(piece)) {
            if (count == 2) {
                // At the separator that opens the part too many.
                return std::unexpected(
                    document_error(document_text, from - content_separator.size()));
            }
            kept[count++] = piece;
        }
        if (at == std::string_view::npos) {
            break;
        }
        from = at + content_separator.size();
    }
    if (count == 0) {
        return std::unexpected(document_error(document_text, 0));
    }
    ContentParts parts{kept[0], std::nullopt};
    if (count == 2) {
        parts.body = kept[1];
    }
    return parts;
}

std::expected<FrontMatter, Error> read_front_matter(std::string_view document_text,
                                                    std::string_view front_matter) {
    auto read = vok::read_vok<FrontMatter>(front_matter);
    if (!read) {
        const auto start = static_cast<std::size_t>(front_matter.data() - document_text.data());
        return std::unexpected(
            in_document(document_text, start, Part::FrontMatter,
                        Error{std::move(read.error().message), read.error().position}));
    }
    return std::move(*read);
}

std::expected<std::string, Error> render_markup(std::string_view body, Scratch& scratch) {
    return render_body(body, false, scratch);
}

std::expected<std::string, Error> render_valid_markup(std::string_view body, Scratch& scratch) {
    return render_body(body, true, scratch);
}

std::expected<std::string, Error> render_markup(std::string_view body) {
    Scratch scratch;
    return render_markup(body, scratch);
}

std::expected<Content, Error> parse_content(std::string_view document_text, Scratch& scratch) {
    return read_content(document_text, false, scratch);
}

std::expected<Content, Error> parse_content(std::string_view document_text) {
    Scratch scratch;
    return parse_content(document_text, scratch);
}

std::expected<Content, Error> parse_valid_content(std::string_view document_text,
                                                  Scratch& scratch) {
    return read_content(document_text, true, scratch);
}

std::expected<Content, Error> parse_valid_content(std::string_view document_text) {
    Scratch scratch;
    return parse_valid_content(document_text, scratch);
}

} // namespace tolmi
