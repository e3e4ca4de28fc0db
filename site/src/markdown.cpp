#include "markdown.hpp"

#include "highlight.hpp"
#include "site/messages.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <unordered_set>

#if TARVIK_HAVE_MD4C
#include <md4c.h>
#endif

namespace tarvik {
namespace {

bool is_blank(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

} // namespace

std::optional<MarkdownParts> split_markdown(std::string_view text) {
    const std::string_view separator = tolmi::content_separator;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, at + 1)) {
        if (at != 0 && text[at - 1] != '\n') {
            continue;
        }
        std::string_view rest = text.substr(at + separator.size());
        if (rest.starts_with('\r')) {
            rest.remove_prefix(1);
        }
        if (!rest.empty() && !rest.starts_with('\n')) {
            continue;
        }
        MarkdownParts parts{text.substr(0, at), std::nullopt};
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        if (!is_blank(rest)) {
            parts.body = rest;
        }
        return parts;
    }
    return std::nullopt;
}

void prepare_code_languages(std::string_view text) {
    for (const std::string_view fence : {"```", "~~~"}) {
        for (std::size_t at = text.find(fence); at != std::string_view::npos;
             at = text.find(fence, at)) {
            const std::size_t line = text.rfind('\n', at) + 1; // 0 on the first line
            const bool opens =
                at - line <= 3 &&
                text.substr(line, at - line).find_first_not_of(' ') == std::string_view::npos;
            at = text.find_first_not_of(fence.front(), at);
            const std::size_t word = text.find_first_not_of(" \t", at);
            if (word == std::string_view::npos) {
                break;
            }
            // A closing fence, the most common, names nothing.
            const std::size_t end = text.find_first_of(" \t\r\n", word);
            if (opens && end != word) {
                prepare_highlighting(text.substr(word, end - word));
            }
        }
    }
}

std::expected<tolmi::Content, tolmi::Error>
read_markdown(const std::string& text, std::string& html, HighlightScratch& code) {
    std::optional<MarkdownParts> parts = split_markdown(text);
    if (!parts) {
        // The walk takes only files with the separator line for pages.
        parts = MarkdownParts{text, std::nullopt};
    }
    auto front_matter = tolmi::read_front_matter(text, parts->front_matter);
    if (!front_matter) {
        return std::unexpected(std::move(front_matter.error()));
    }
    tolmi::Content content{std::move(*front_matter), std::nullopt};
    if (parts->body) {
        if (!markdown_available) {
            return std::unexpected(
                tolmi::Error{std::string(messages::markdown_not_built),
                             unicode::position_at(
                                 text, static_cast<std::size_t>(parts->body->data() - text.data())),
                             tolmi::Part::Body});
        }
        html.clear();
        // The body runs to the end of the text, so the string's NUL follows it.
        render_markdown(*parts->body, html, code);
        // Copied out at its exact size: a site holds every listed page's HTML at once.
        content.html = std::string(html);
    }
    return content;
}

#if TARVIK_HAVE_MD4C

const bool markdown_available = true;

namespace {

// CommonMark with the extensions pages are usually written with. Bare "www."
// and e-mail addresses become links as URLs with a scheme do.
constexpr unsigned parser_flags =
    MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEAUTOLINKS;

// The characters a url keeps as they are; every other byte is written as a
// percent escape, and "&" as its entity.
bool kept_in_url(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-_.+!*(),%#@?=;:/$~").find(c) != std::string_view::npos;
}

void append_url_escaped(std::string_view text, std::string& out) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (char c : text) {
        if (kept_in_url(c)) {
            out.push_back(c);
        } else if (c == '&') {
            out += "&amp;";
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
}

constexpr char32_t replacement_character = 0xFFFD;

// The character a numeric reference ("&#35;", "&#x23;") stands for; nothing
// for a named one. Zero and what is no character read as U+FFFD.
std::optional<char32_t> numeric_reference(std::string_view entity) {
    if (!entity.starts_with("&#") || !entity.ends_with(';')) {
        return std::nullopt;
    }
    std::string_view digits = entity.substr(2, entity.size() - 3);
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    std::uint32_t value = 0;
    auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (failure != std::errc() || end != digits.data() + digits.size() || value == 0 ||
        value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return replacement_character;
    }
    return static_cast<char32_t>(value);
}

// Named references are written as they stand, which a browser reads as the
// character they name; numeric ones become their character.
void append_entity(std::string_view entity, std::string& out,
                   void (*escape)(std::string_view, std::string&)) {
    std::optional<char32_t> c = numeric_reference(entity);
    if (!c) {
        out += entity;
        return;
    }
    std::string bytes;
    unicode::append_utf8(bytes, *c);
    escape(bytes, out);
}

void append_attribute(const MD_ATTRIBUTE& attribute, std::string& out,
                      void (*escape)(std::string_view, std::string&)) {
    for (std::size_t i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const std::string_view piece(attribute.text + begin,
                                     attribute.substr_offsets[i + 1] - begin);
        switch (attribute.substr_types[i]) {
        case MD_TEXT_NULLCHAR:
            unicode::append_utf8(out, replacement_character);
            break;
        case MD_TEXT_ENTITY:
            append_entity(piece, out, escape);
            break;
        default:
            escape(piece, out);
            break;
        }
    }
}

// Ids of a page's headings: the text in lower case, each run of other
// characters than letters and digits one "-", none at either end; a repeat
// takes the first free "-1", "-2", ... Characters beyond ASCII are kept as
// they are, so that a heading in any script has an id of its own words.
class HeadingIds {
public:
    std::string next(std::string_view text) {
        std::string id;
        bool gap = false;
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || byte >= 0x80;
            if (!kept) {
                gap = true;
                continue;
            }
            if (gap && !id.empty()) {
                id.push_back('-');
            }
            gap = false;
            id.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        if (id.empty()) {
            id = "section";
        }
        if (used_.insert(id).second) {
            return id;
        }
        for (std::size_t n = 1;; ++n) {
            std::string numbered = id + '-' + std::to_string(n);
            if (used_.insert(numbered).second) {
                return numbered;
            }
        }
    }

private:
    std::unordered_set<std::string> used_;
};

// One body's rendering, fed by the parser's callbacks in document order.
struct Renderer {
    Renderer(std::string& html, HighlightScratch& scratch) : out(html), highlighter(scratch) {}

    std::string& out;
    HighlightScratch& highlighter;
    HeadingIds ids;
    // Inside an image the text is its alt attribute, and the spans in it
    // are not written.
    int image_depth = 0;
    // Inside a heading its text is also kept for its id, and where the id
    // goes in the opening tag.
    bool in_heading = false;
    std::size_t id_at = 0;
    std::string heading_text;
    // Inside a code block its text is kept whole for the highlighter.
    bool in_code = false;
    std::string code_language;
    std::string code;

    // A block's tag begins a line of its own, unless it is the first
    // thing of a list item's tight text.
    void new_line() {
        if (!out.empty() && out.back() != '\n') {
            out.push_back('\n');
        }
    }

    void text(MD_TEXTTYPE type, std::string_view text) {
        if (in_code) {
            code += text;
            return;
        }
        if (in_heading && (type == MD_TEXT_NORMAL || type == MD_TEXT_CODE)) {
            heading_text += text;
        }
        switch (type) {
        case MD_TEXT_NULLCHAR:
            unicode::append_utf8(out, replacement_character);
            break;
        case MD_TEXT_BR:
            out += image_depth > 0 ? " " : "<br />\n";
            break;
        case MD_TEXT_SOFTBR:
            out += image_depth > 0 ? " " : "\n";
            break;
        case MD_TEXT_HTML:
            out += text;
            break;
        case MD_TEXT_ENTITY:
            append_entity(text, out, append_escaped);
            break;
        default:
            append_escaped(text, out);
            break;
        }
    }

    void enter_block(MD_BLOCKTYPE type, void* detail) {
        if (type != MD_BLOCK_DOC) {
            new_line();
        }
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_HTML:
            break;
        case MD_BLOCK_QUOTE:
            out += "<blockquote>\n";
            break;
        case MD_BLOCK_UL:
            out += "<ul>\n";
            break;
        case MD_BLOCK_OL: {
            const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            if (start == 1) {
                out += "<ol>\n";
            } else {
                out += "<ol start=\"";
                out += std::to_string(start);
                out += "\">\n";
            }
            break;
        }
        case MD_BLOCK_LI: {
            const auto* item = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            if (!item->is_task) {
                out += "<li>";
            } else if (item->task_mark == ' ') {
                out += "<li class=\"task\"><input type=\"checkbox\" disabled /> ";
            } else {
                out += "<li class=\"task\"><input type=\"checkbox\" checked disabled /> ";
            }
            break;
        }
        case MD_BLOCK_HR:
            out += "<hr />\n";
            break;
        case MD_BLOCK_H:
            out += "<h";
            out.push_back(static_cast<char>('0' + static_cast<MD_BLOCK_H_DETAIL*>(detail)->level));
            id_at = out.size();
            out.push_back('>');
            in_heading = true;
            heading_text.clear();
            break;
        case MD_BLOCK_CODE: {
            const auto* block = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            // As written: the highlighter knows languages by their plain names.
            code_language.clear();
            if (block->lang.size > 0) {
                code_language.assign(block->lang.text, block->lang.size);
            }
            in_code = true;
            code.clear();
            break;
        }
        case MD_BLOCK_P:
            out += "<p>";
            break;
        case MD_BLOCK_TABLE:
            out += "<table>\n";
            break;
        case MD_BLOCK_THEAD:
            out += "<thead>\n";
            break;
        case MD_BLOCK_TBODY:
            out += "<tbody>\n";
            break;
        case MD_BLOCK_TR:
            out += "<tr>\n";
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            out += type == MD_BLOCK_TH ? "<th" : "<td";
            switch (static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align) {
            case MD_ALIGN_LEFT:
                out += " align=\"left\"";
                break;
            case MD_ALIGN_CENTER:
                out += " align=\"center\"";
                break;
            case MD_ALIGN_RIGHT:
                out += " align=\"right\"";
                break;
            case MD_ALIGN_DEFAULT:
                break;
            }
            out.push_back('>');
            break;
        }
        }
    }

    void leave_block(MD_BLOCKTYPE type, void* detail) {
        if (type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL) {
            new_line();
        }
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_HTML:
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_QUOTE:
            out += "</blockquote>\n";
            break;
        case MD_BLOCK_UL:
            out += "</ul>\n";
            break;
        case MD_BLOCK_OL:
            out += "</ol>\n";
            break;
        case MD_BLOCK_LI:
            out += "</li>\n";
            break;
        case MD_BLOCK_H: {
            std::string attribute = " id=\"";
            append_escaped(ids.next(heading_text), attribute);
            attribute.push_back('"');
            out.insert(id_at, attribute);
            in_heading = false;
            out += "</h";
            out.push_back(static_cast<char>('0' + static_cast<MD_BLOCK_H_DETAIL*>(detail)->level));
            out += ">\n";
            break;
        }
        case MD_BLOCK_CODE:
            in_code = false;
            if (code_language.empty()) {
                out += "<pre><code>";
            } else {
                out += "<pre><code class=\"language-";
                append_escaped(code_language, out);
                out += "\">";
            }
            highlight_code(code_language, code, out, highlighter);
            out += "</code></pre>\n";
            break;
        case MD_BLOCK_P:
            out += "</p>\n";
            break;
        case MD_BLOCK_TABLE:
            out += "</table>\n";
            break;
        case MD_BLOCK_THEAD:
            out += "</thead>\n";
            break;
        case MD_BLOCK_TBODY:
            out += "</tbody>\n";
            break;
        case MD_BLOCK_TR:
            out += "</tr>\n";
            break;
        case MD_BLOCK_TH:
            out += "</th>\n";
            break;
        case MD_BLOCK_TD:
            out += "</td>\n";
            break;
        }
    }

    void enter_span(MD_SPANTYPE type, void* detail) {
        if (image_depth > 0) {
            image_depth += type == MD_SPAN_IMG ? 1 : 0;
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            out += "<em>";
            break;
        case MD_SPAN_STRONG:
            out += "<strong>";
            break;
        case MD_SPAN_A: {
            const auto* link = static_cast<MD_SPAN_A_DETAIL*>(detail);
            out += "<a href=\"";
            append_attribute(link->href, out, append_url_escaped);
            if (link->title.size > 0) {
                out += "\" title=\"";
                append_attribute(link->title, out, append_escaped);
            }
            out += "\">";
            break;
        }
        case MD_SPAN_IMG: {
            const auto* image = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            out += "<img src=\"";
            append_attribute(image->src, out, append_url_escaped);
            out += "\" alt=\"";
            image_depth = 1;
            break;
        }
        case MD_SPAN_CODE:
            out += "<code>";
            break;
        case MD_SPAN_DEL:
            out += "<del>";
            break;
        default:
            break;
        }
    }

    void leave_span(MD_SPANTYPE type, void* detail) {
        if (image_depth > 0) {
            if (type != MD_SPAN_IMG || --image_depth > 0) {
                return;
            }
            const auto* image = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            out.push_back('"');
            if (image->title.size > 0) {
                out += " title=\"";
                append_attribute(image->title, out, append_escaped);
                out.push_back('"');
            }
            out += " />";
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            out += "</em>";
            break;
        case MD_SPAN_STRONG:
            out += "</strong>";
            break;
        case MD_SPAN_A:
            out += "</a>";
            break;
        case MD_SPAN_CODE:
            out += "</code>";
            break;
        case MD_SPAN_DEL:
            out += "</del>";
            break;
        default:
            break;
        }
    }
};

// Each callback in turn, stopping the parser when memory runs out: an
// exception must not unwind through the parser's frames.
template <class Call> int guarded(void* userdata, Call call) {
    try {
        call(*static_cast<Renderer*>(userdata));
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

} // namespace

void render_markdown(std::string_view body, std::string& out, HighlightScratch& code) {
    MD_PARSER parser{};
    parser.flags = parser_flags;
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](Renderer& r) { r.enter_block(type, detail); });
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](Renderer& r) { r.leave_block(type, detail); });
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](Renderer& r) { r.enter_span(type, detail); });
    };
    parser.leave_span = [](MD_SPANTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](Renderer& r) { r.leave_span(type, detail); });
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
        return guarded(userdata, [&](Renderer& r) { r.text(type, std::string_view(text, size)); });
    };
    // A NUL byte stands for U+FFFD in the text. It is replaced before the
    // parser sees it, so that it is that character everywhere, code blocks
    // and heading ids included. The copy is a std::string: its own NUL
    // follows its text.
    std::string without_nul;
    if (body.find('\0') != std::string_view::npos) {
        without_nul.reserve(body.size());
        for (char c : body) {
            if (c == '\0') {
                unicode::append_utf8(without_nul, replacement_character);
            } else {
                without_nul += c;
            }
        }
        body = without_nul;
    }
    Renderer state(out, code);
    // The parser takes sizes of 32 bits; a longer body is beyond what a page is.
    if (body.size() > std::numeric_limits<MD_SIZE>::max() ||
        md_parse(body.data(), static_cast<MD_SIZE>(body.size()), &parser, &state) != 0) {
        throw std::bad_alloc();
    }
}

#else

const bool markdown_available = false;

void render_markdown(std::string_view body, std::string& out, HighlightScratch& code) {
    (void)body;
    (void)out;
    (void)code;
}

#endif

} // namespace tarvik
