#include "site/report.hpp"

#include "site/messages.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <set>

namespace tarvik {
namespace {

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    std::string text = std::to_string(n);
    text += ' ';
    text += n == 1 ? one : many;
    return text;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// What the markup library says when a marker stands where an inline element
// or a link must begin: at that marker.
constexpr std::string_view marker_instead_of_inline = "Tolmi error: Expected an inline element.";
constexpr std::string_view marker_instead_of_link = "Tolmi error: Expected a linked item.";

// The character reference that writes each Tolmi marker as text: markup
// passes it through untouched, and the browser shows the character.
std::optional<std::string_view> entity_for(char marker) {
    switch (marker) {
    case '$':
        return "&dollar;";
    case '%':
        return "&percnt;";
    case '(':
        return "&lpar;";
    case ')':
        return "&rpar;";
    case '[':
        return "&lsqb;";
    case ']':
        return "&rsqb;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return std::nullopt;
    }
}

// A marker that stands beside another one of a link or image frame
// (">(%[", "][", "])<") is more likely a mistyped link than text.
bool in_a_frame(std::string_view text, std::size_t at) {
    auto before = [&](std::string_view pair) { return at >= 1 && text.substr(at - 1, 2) == pair; };
    auto after = [&](std::string_view pair) { return text.substr(at, 2) == pair; };
    return after(">(") || after("($") || after("(%") || after("$[") || after("%[") || after("][") ||
           before("][") || after("])") || after(")<") || before(")<");
}

} // namespace

std::optional<std::string> certain_help(const Problem& problem, std::string_view text) {
    if (problem.severity != Severity::Error || !problem.start) {
        return std::nullopt;
    }
    const std::size_t at = problem.start->offset;
    if (at == 0 && text.starts_with(byte_order_mark)) {
        return std::string(messages::byte_order_mark_help);
    }
    if ((problem.message == marker_instead_of_inline ||
         problem.message == marker_instead_of_link) &&
        at < text.size() && !in_a_frame(text, at)) {
        if (auto entity = entity_for(text[at])) {
            return messages::markup_help(text[at], *entity);
        }
    }
    return std::nullopt;
}

std::size_t CheckReport::errors() const {
    return static_cast<std::size_t>(
        std::ranges::count(problems, Severity::Error, &Problem::severity));
}

std::size_t CheckReport::warnings() const {
    return static_cast<std::size_t>(
        std::ranges::count(problems, Severity::Warning, &Problem::severity));
}

std::size_t CheckReport::files() const {
    std::set<std::string_view> files;
    for (const Problem& problem : problems) {
        files.insert(problem.file);
    }
    return files.size();
}

void set_source_line(Problem& problem, std::string_view text) {
    problem.source_line.clear();
    problem.source_column = 0;
    if (!problem.start) {
        return;
    }
    auto continues = [&](std::size_t at) { return unicode::is_continuation_byte(text[at]); };
    // Lines end as positions count them: at "\n", "\r\n" or a lone "\r".
    auto ends_line = [&](std::size_t at) { return text[at] == '\n' || text[at] == '\r'; };
    const std::size_t at = std::min(problem.start->offset, text.size());
    // Back to the line's start or excerpt_reach characters before `at`, and on
    // to its end or as many after; a line is never read whole.
    std::size_t begin = at;
    std::size_t before = 0;
    while (begin > 0 && !ends_line(begin - 1) && before < excerpt_reach) {
        --begin;
        while (begin > 0 && continues(begin) && !ends_line(begin - 1)) {
            --begin;
        }
        ++before;
    }
    std::size_t end = at;
    for (std::size_t after = 0; end < text.size() && !ends_line(end) && after < excerpt_reach;
         ++after) {
        ++end;
        while (end < text.size() && continues(end)) {
            ++end;
        }
    }
    const bool cut_before = begin > 0 && !ends_line(begin - 1);
    const bool cut_after = end < text.size() && !ends_line(end);
    constexpr std::string_view cut = "\u2026";
    if (cut_before) {
        problem.source_line = cut;
    }
    problem.source_line += text.substr(begin, end - begin);
    if (cut_after) {
        problem.source_line += cut;
    }
    problem.source_column = before + (cut_before ? 1 : 0);
}

std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            // The control pictures: U+2400 for NUL on, U+2421 for DEL.
            unicode::append_utf8(out, U'\u2400' + (byte == 0x7F ? 0x21U : byte));
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, which some terminals take as escapes too.
            unicode::append_utf8(out, unicode::replacement_character);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string format_problem(const Problem& problem) {
    std::string text = visible(problem.file);
    if (problem.start) {
        text += ':';
        text += std::to_string(problem.start->line);
        text += ':';
        text += std::to_string(problem.start->column);
    }
    text += ": ";
    if (problem.severity == Severity::Warning) {
        text += "warning: ";
    }
    text += visible(problem.message);
    text += '\n';
    // A page's own problem (a layout it names that is missing) needs no line
    // for the page unless others share it.
    if (problem.page && problem.severity == Severity::Error &&
        (*problem.page != problem.file || !problem.other_pages.empty())) {
        text += "  rendering page ";
        text += visible(*problem.page);
        if (!problem.other_pages.empty()) {
            text += messages::other_pages(problem.other_pages.size());
        }
        text += '\n';
    }
    if (problem.start && !problem.source_line.empty()) {
        text += "    ";
        text += visible(problem.source_line);
        text += "\n    ";
        // Tabs stay tabs under the line, so the caret lines up however wide
        // the terminal shows them.
        std::u32string before = unicode::decode_lossy(problem.source_line);
        std::size_t column = std::min(problem.source_column, before.size());
        for (std::size_t i = 0; i < column; ++i) {
            text += before[i] == U'\t' ? '\t' : ' ';
        }
        text += "^\n";
    }
    if (problem.help) {
        text += "  help: ";
        text += visible(*problem.help);
        text += '\n';
    }
    return text;
}

std::string summary_line(const CheckReport& report) {
    if (report.problems.empty()) {
        return "No problems in " + plural(report.pages, "page", "pages") + ".";
    }
    return plural(report.problems.size(), "problem", "problems") + " in " +
           plural(report.files(), "file", "files") + ".";
}

} // namespace tarvik
