#pragma once

// Every text the layout engine reports, in one place. Quoting and spelling
// are part of the behaviour users see and match on.

#include "program.hpp"

#include <span>
#include <string>
#include <string_view>

namespace layout::messages {

inline std::string quoted(std::string_view s) {
    std::string q = "'";
    q += s;
    q += "'";
    return q;
}

// A message that ends in a quoted name.
inline std::string ending_in(std::string_view text, std::string_view name) {
    std::string s(text);
    s += quoted(name);
    return s;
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
    std::string s = "Expected a closing ";
    s += quoted(close);
    s += " but found end-of-line instead.";
    return s;
}
inline std::string unknown_block(std::string_view keyword) {
    return ending_in("Unknown block type ", keyword);
}
inline std::string unexpected_text(std::string_view argument) {
    return ending_in("Unexpected text ", argument);
}
inline constexpr std::string_view unmatched_endif =
    "Found a closing endif or else which doesn't match with a preceding if.";
inline constexpr std::string_view unmatched_endwith =
    "Found a closing endwith that doesn't match with a preceeding with.";
inline constexpr std::string_view unmatched_endfor =
    "Found a closing endfor which doesn't match with a preceding for.";
inline std::string bad_with(std::string_view argument) {
    std::string s = "Expected 'as <path>' in with block, but found \"";
    s += argument;
    s += "\" instead";
    return s;
}
inline std::string bad_for(std::string_view argument) {
    return ending_in("Unable to parse for block text ", argument);
}
inline std::string bad_call(std::string_view argument) {
    return ending_in("Unable to parse call block text ", argument);
}
// "not" alone, or "not" followed by a character of several bytes: there is
// no path to negate that the one-character separator rule could cut out.
inline std::string bad_if(std::string_view argument) {
    return ending_in("Unable to parse if block text ", argument);
}
inline std::string invalid_keyword(std::string_view path) {
    return ending_in("Invalid keyword name ", path);
}
inline constexpr std::string_view unclosed_block =
    "Expected block-closing tag, but reached the end of input.";

// Render reasons.
inline std::string value_not_found(std::string_view step, std::string_view path,
                                   const Value* level) {
    std::string s = "Failed to find value ";
    s += quoted(step);
    s += " from path ";
    s += quoted(path);
    s += ".";
    if (level != nullptr && level->kind() == Value::Kind::Object) {
        s += " Available values at this level are ";
        bool first = true;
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
    std::string s = "Expected an array for path ";
    s += quoted(path);
    s += " but found a non-iterable value.";
    return s;
}
inline std::string unknown_template(std::string_view name) {
    return ending_in("Tried to call an unknown template ", name);
}
inline std::string unknown_formatter(std::string_view name) {
    return ending_in("Tried to call an unknown formatter ", name);
}
inline std::string call_too_deep(std::size_t limit) {
    std::string s = "Template calls are nested more than ";
    s += std::to_string(limit);
    s += " levels deep.";
    return s;
}
inline std::string output_too_large(std::size_t limit) {
    std::string s = "The rendered output would exceed the limit of ";
    s += std::to_string(limit);
    s += " bytes.";
    return s;
}
inline std::string too_many_steps(std::size_t limit) {
    std::string s = "Rendering took more than ";
    s += std::to_string(limit);
    s += " steps; a loop or call runs over too much data.";
    return s;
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
    s += inner;
    return s;
}
inline std::string formatter_failed(std::string_view name, const Position& p,
                                    std::string_view inner) {
    return wrapped("Call to value formatter \"", name, p, inner);
}
inline std::string call_failed(std::string_view name, const Position& p, std::string_view inner) {
    return wrapped("Call to sub-template \"", name, p, inner);
}

} // namespace layout::messages
