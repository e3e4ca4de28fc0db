#pragma once

// Code blocks coloured when the site is built, so that a page needs no script
// to show them. Private to the site library.
//
// A token is wrapped in <span class="..."> with one of a fixed set of classes,
// which a style sheet colours:
//
//   hl-keyword      hl-string       hl-comment      hl-number      hl-type
//   hl-function     hl-operator     hl-punctuation  hl-variable    hl-constant
//   hl-property     hl-tag          hl-attribute
//
// Spans nest where tokens do (an escape inside a string). Plain identifiers
// stay outside any span: hl-variable marks only the special ones (parameters,
// `this`, `self`), so the HTML does not grow by a span per name.

#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

// What one thread reuses from one code block to the next: a parser and its
// buffers. Keep one per build thread and pass it to every call on that thread;
// it is never shared between threads at once.
class HighlightScratch {
public:
    HighlightScratch();
    ~HighlightScratch();
    HighlightScratch(const HighlightScratch&) = delete;
    HighlightScratch& operator=(const HighlightScratch&) = delete;

    struct State;

private:
    friend void highlight_code(std::string_view, std::string_view, std::string&, HighlightScratch&);
    std::unique_ptr<State> state_;
};

// Appends `code` to `out` with `&`, `<`, `>` and `"` escaped, its tokens in
// spans when `language` (a fence's info word, such as `cpp`, `py` or `sh`;
// ASCII letters in either case) is one this build highlights, else as plain
// escaped text. Any bytes are accepted, UTF-8 or not, and kept as they are.
// Safe to call from many threads at once, each with its own scratch.
void highlight_code(std::string_view language, std::string_view code, std::string& out,
                    HighlightScratch& scratch);

// The same with a scratch of its own, for a caller that highlights once.
void highlight_code(std::string_view language, std::string_view code, std::string& out);

// Appends `text` to `out` with `&`, `<`, `>` and `"` as their entities: what a
// block in no known language gets, and the text of every other HTML this
// library writes.
void append_escaped(std::string_view text, std::string& out);

// Gets `language` ready to highlight ahead of its first block, which would
// otherwise compile the grammar's queries (up to 20 ms) while every thread
// that meets the language waits for it. For a thread that reads pages before
// they are rendered: it returns at once where another thread already did
// this, and does nothing for a language this build does not highlight.
void prepare_highlighting(std::string_view language);

// Whether this build has a grammar for `language`: a language whose grammar
// was not there when it was configured is written plain.
bool highlights(std::string_view language);

} // namespace tarvik
