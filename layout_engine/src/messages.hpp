/*
 * Builds the wording of failures as plain strings, without deciding when a failure occurs. Short
 * reasons, either constants or functions that frame a quoted piece of the template, say what went
 * wrong. The functions that take a Position put such a reason behind a line and column formatted
 * by `at`, so positions read the same in each of them. The functions keep no state and return new
 * strings. The constants are views of literals, so code that needs an owned string copies them, as
 * write_unescaped does with not_printable.
 */
#pragma once

// Every text the layout engine reports, in one place. Quoting and spelling
// are part of the behaviour users see and match on.

#include "program.hpp"
#include "unicode/text.hpp"

#include <span>
#include <string>
#include <string_view>

namespace layout::messages {

using unicode::framed;

// Adds the quotes without changing the text between them, so a quote inside `s` isn't marked in
// any way.
inline std::string quoted(std::string_view s) {
    return framed("'", s, "'");
}

inline std::string at(const Position& p) {
    std::string s = "line ";
    s += std::to_string(p.line);
    s += ", column ";
    s += std::to_string(p.column);
    return s;
}

// The complete texts of the two families of positioned failures.
inline std::string parse_error(const Position& p, std::string_view reason) {
    std::string s = "Failed to parse the template (";
    s += at(p);
    s += "). Reason: ";
    s += reason;
    return s;
}

inline std::string render_error(const Position& p, std::string_view reason) {
    std::string s = "Encountered rendering error on ";
    s += at(p);
    s += ". Reason: ";
    s += reason;
    return s;
}

// Parse reasons.
inline std::string missing_close(std::string_view close) {
    return framed("Expected a closing ", quoted(close), " but found end-of-line instead.");
}
inline std::string unknown_block(std::string_view keyword) {
    return framed("Unknown block type ", quoted(keyword));
}
inline std::string unexpected_text(std::string_view argument) {
    return framed("Unexpected text ", quoted(argument));
}
inline constexpr std::string_view unmatched_endif =
    "Found a closing endif or else which doesn't match with a preceding if.";
inline constexpr std::string_view unmatched_endwith =
    "Found a closing endwith that doesn't match with a preceeding with.";
inline constexpr std::string_view unmatched_endfor =
    "Found a closing endfor which doesn't match with a preceding for.";
inline std::string bad_with(std::string_view argument) {
    // The argument stands in double quotes here, because the sentence already uses single quotes
    // around 'as <path>'.
    return framed("Expected 'as <path>' in with block, but found \"", argument, "\" instead");
}
inline std::string bad_for(std::string_view argument) {
    return framed("Unable to parse for block text ", quoted(argument));
}
inline std::string bad_first(std::string_view argument) {
    return framed("Expected a number after 'first' in for block text ", quoted(argument));
}
inline std::string bad_call(std::string_view argument) {
    return framed("Unable to parse call block text ", quoted(argument));
}
// "not" alone, or "not" followed by a character of several bytes: there is
// no path to negate that the one-character separator rule could cut out.
inline std::string bad_if(std::string_view argument) {
    return framed("Unable to parse if block text ", quoted(argument));
}
inline std::string invalid_keyword(std::string_view path) {
    return framed("Invalid keyword name ", quoted(path));
}
inline constexpr std::string_view unclosed_block =
    "Expected block-closing tag, but reached the end of input.";

// Render reasons.
inline std::string value_not_found(std::string_view step, std::string_view path,
                                   const Value* level) {
    // `step` is the part of `path` that could not be resolved, and `level` the value it was looked
    // up in, or null if there is none to describe. A missing 'b' in 'a.b', where the object holds
    // x and y, ends in "Available values at this level are 'x', 'y'".
    std::string s = "Failed to find value ";
    s += quoted(step);
    s += " from path ";
    s += quoted(path);
    s += ".";
    // The pointer is tested before it is used. Only objects have names to offer, so for an array
    // or a plain value the message stops after the path.
    if (level != nullptr && level->kind() == Value::Kind::Object) {
        s += " Available values at this level are ";
        bool first = true;
        // Names are listed in the order members() yields them, so that order is part of the
        // message.
        for (const Member& m : level->members()) {
            if (!first) {
                s += ", ";
            }
            first = false;
            s += quoted(m.first);
        }
    }
    return s;
}
inline std::string not_iterable(std::string_view path) {
    return framed("Expected an array for path ", quoted(path), " but found a non-iterable value.");
}
inline std::string unknown_template(std::string_view name) {
    return framed("Tried to call an unknown template ", quoted(name));
}
inline std::string unknown_formatter(std::string_view name) {
    return framed("Tried to call an unknown formatter ", quoted(name));
}
inline std::string call_too_deep(std::size_t limit) {
    // The limit is a parameter, so the text follows whatever number the caller enforces; the two
    // limit messages below work the same way.
    return framed("Template calls are nested more than ", std::to_string(limit), " levels deep.");
}
inline std::string output_too_large(std::size_t limit) {
    return framed("The rendered output would exceed the limit of ", std::to_string(limit),
                  " bytes.");
}
inline std::string too_many_steps(std::size_t limit) {
    return framed("Rendering took more than ", std::to_string(limit),
                  " steps; a loop or call runs over too much data.");
}

// Failures of the formatters beside "unescaped"; `found` is already quoted
// or names a kind.
inline std::string not_a_date(std::string_view found) {
    // `found` goes in as it is. date_writer passes a string value through `quoted` first but a
    // kind such as "a number" bare, which lets a reader tell the string 'null' from a null value.
    return framed("Expected a date written as 'YYYY-MM-DD' but found ", found, ".");
}

// Failures without a position.
inline constexpr std::string_view not_printable =
    "Expected a printable value but found array or object.";
inline constexpr std::string_view keyword_outside_loop = "Used @index outside of a foreach block.";

// Failures of a formatter or a called template, wrapped with the caller's position.
inline std::string wrapped(std::string_view opening, std::string_view name, const Position& p,
                           std::string_view inner) {
    std::string s(opening);
    s += name;
    s += "\" on ";
    s += at(p);
    s += " failed. Reason: ";
    // `inner` is kept whole, so it may itself be a wrapped message. Nested failures then read from
    // the outermost call to the innermost cause, each with its own position.
    s += inner;
    return s;
}
inline std::string formatter_failed(std::string_view name, const Position& p,
                                    std::string_view inner) {
    return wrapped("Call to value formatter \"", name, p, inner);
}
// `p` is meant to be the place of the call in the calling template, while a position inside
// `inner` belongs to the text that `inner` was reported for.
inline std::string call_failed(std::string_view name, const Position& p, std::string_view inner) {
    return wrapped("Call to sub-template \"", name, p, inner);
}

} // namespace layout::messages
