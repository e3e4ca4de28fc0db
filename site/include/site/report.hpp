#pragma once

// A problem a check finds, and the report of them as a person reads it: the
// check's own report and the preview's error page show problems alike.

#include "unicode/position.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

enum class Severity {
    Error,   // the build would fail with this message
    Warning, // the build succeeds, but a visitor would meet it (a link that leads nowhere)
};

struct Problem {
    Severity severity = Severity::Error;
    // Relative to the project ("blog/post.etolmi"); a file outside the project
    // is given as the build names it.
    std::string file;
    // Where the problem begins and, when known, where it ends (the first
    // character after it), in `file`.
    std::optional<unicode::Position> start;
    std::optional<unicode::Position> end;
    // Exactly what `tarvik build` prints for an error; for a warning, the
    // sentence without the word "warning".
    std::string message;
    // The page (relative to the project) whose values made its layout fail,
    // or whose link leads nowhere.
    std::optional<std::string> page;
    // The further pages the same failure is met on, in walk order: a layout
    // that fails at one place for a thousand pages is one problem.
    std::vector<std::string> other_pages;
    // A fix that is certain, shown under the problem as "help: ...".
    std::optional<std::string> help;
    // The text of the line `start` stands in, without its line break; empty
    // when there is no position or the file cannot be read as text. A long
    // line is cut to the characters around `start` (see set_source_line).
    std::string source_line;
    // The character of `source_line` that `start` stands at, from 0.
    std::size_t source_column = 0;
    friend bool operator==(const Problem&, const Problem&) = default;
};

struct CheckReport {
    // The errors in the order `tarvik build` meets them, so that the first is
    // the one it stops at; then the warnings, files in the order of a walk
    // that visits every directory by name, within a file by position.
    std::vector<Problem> problems;
    std::size_t pages = 0; // content documents found

    std::size_t errors() const;
    std::size_t warnings() const;
    std::size_t files() const; // distinct files with problems
};

// Characters of a line shown on each side of a problem, at most: a file
// that is one long line, with a problem at each of its links, must not make
// a report that is that line again for every problem.
inline constexpr std::size_t excerpt_reach = 256;

// Fills `problem.source_line` and `source_column` from `text`, the text of
// its file, around `problem.start`. What is cut from either end of the line
// is shown as "…".
void set_source_line(Problem& problem, std::string_view text);

// The help the text of a problem's file makes certain at its place: a
// markup character where Tolmi expects text, or a byte-order mark where the
// reader stopped. `text` is the file's.
std::optional<std::string> certain_help(const Problem& problem, std::string_view text);

// One problem as a block of text, each line ending in "\n":
//
//   blog/post.etolmi:4:17: Tolmi error: Expected an inline element.
//       Prices start at $40 for two.
//                       ^
//     help: "$" is Tolmi markup; write &dollar; to show it as text
//
// A render failure has the line "  rendering page <page>" after the first,
// with " and <n> other pages" when it is met on more; a warning's message
// begins with "warning: ".
std::string format_problem(const Problem& problem);

// `text` as it may be written to a terminal: each control character but a tab
// (which could move the cursor, recolour or retitle the terminal, or start an
// escape sequence) is written as a visible stand-in of one character, so that
// a caret under the text still lines up.
std::string visible(std::string_view text);

// "3 problems in 2 files." or, with none, "No problems in 812 pages.".
std::string summary_line(const CheckReport& report);

} // namespace tarvik
