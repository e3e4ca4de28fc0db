#pragma once

// The compiled form of a template, shared by the compiler and the renderer.
// Every instruction keeps the positions its failures are reported at, so the
// renderer looks at the template text again only to turn a failure's offset
// into a line and column in characters.

#include "layout_engine/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace layout {

// As messages give it; `offset` is in bytes from the start of the text.
struct Position {
    std::size_t line = 1;   // from 1
    std::size_t column = 0; // bytes from the start of the line, from 0
    std::size_t offset = 0;
};

struct Step {
    std::string text;
    std::optional<std::uint64_t> index; // when the text is a decimal number
    Position position;
};

enum class Keyword { None, Index, First, Last, Root };

// The names "with" and "for" blocks bind are numbered per template, so that
// a render finds the innermost block of a name by its number, without
// comparing texts or keeping a map.
inline constexpr std::size_t no_name = static_cast<std::size_t>(-1);

struct Path {
    std::string text; // as written, steps joined by "."
    Keyword keyword = Keyword::None;
    std::vector<Step> steps;    // a keyword has its single step here too
    std::size_t name = no_name; // the bound name its first step may mean
    const Step& last() const { return steps.back(); }
};

struct TextOp {
    std::string text;
};

struct ValueOp {
    Path path;
    std::optional<std::string> formatter; // plain tags use the default formatter
    Position formatter_position;
};

struct IfOp {
    Path path;
    bool negated = false;
    bool optional = false;   // a path that finds nothing is null
    std::size_t skip_to = 0; // where to go when the branch is not taken
};

// An "else": the branch that was running ends here.
struct JumpOp {
    std::size_t target = 0;
};

struct WithOp {
    Path path;
    std::size_t name = no_name;
};

struct EndWithOp {};

inline constexpr std::size_t every_element = static_cast<std::size_t>(-1);

struct ForOp {
    std::size_t name = no_name;
    Path path;
    std::size_t skip_to = 0;           // just past the matching EndForOp, for an empty array
    bool optional = false;             // a path that finds nothing, or null, runs no iteration
    bool reversed = false;             // from the last element to the first
    std::size_t first = every_element; // at most this many elements
};

struct EndForOp {
    std::size_t body = 0; // the first instruction after the ForOp
};

struct CallOp {
    std::string name;
    Position name_position;
    Path path;
};

struct Instruction {
    // Where the text or tag starts (its keyword, path or name), for the
    // failures that belong to the tag as a whole, such as running out of room.
    Position position;
    std::variant<TextOp, ValueOp, IfOp, JumpOp, WithOp, EndWithOp, ForOp, EndForOp, CallOp> op;
};

struct Program {
    std::vector<Instruction> instructions;
    std::string text; // the template's, for the positions of failures
    // The bytes of all its text, the least a render writes when every block
    // runs once: the output is reserved at that size up front.
    std::size_t text_bytes = 0;
    std::size_t names = 0; // distinct names bound by "with" and "for"
    std::size_t depth = 0; // the deepest nesting of "with" and "for" blocks
};

// The plain writer of every value (unescaped_writer), for the renderer's
// default.
std::expected<void, std::string> write_unescaped(const Value& v, std::string& out);

} // namespace layout
