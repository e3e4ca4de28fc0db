#pragma once

// The layout template engine. A template text is compiled once into a flat
// list of instructions; rendering walks that list against a value tree, as
// often as needed, without parsing again and without copying the tree.

#include "layout_engine/error.hpp"
#include "layout_engine/value.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace layout {

// Writes one value into out, or explains why it cannot.
using Formatter = std::function<std::expected<void, std::string>(const Value&, std::string& out)>;

// Writes null as nothing, booleans as "true"/"false", numbers in decimal and
// strings unchanged; refuses arrays and objects. Nothing is escaped.
Formatter unescaped_writer();

// Bounds on one render_template call, each far beyond what a real page needs.
// A layout may call itself, and loops can nest over big arrays: without them
// a page could recurse until the stack overflows, grow its output until
// memory runs out, or run for hours while writing nothing (loops that print
// nothing, a self call made twice per level).
inline constexpr std::size_t max_call_depth = 64;            // nested "call" tags
inline constexpr std::size_t max_output_bytes = 256u << 20;  // 256 MiB of output
inline constexpr std::size_t max_render_steps = 100'000'000; // instructions, under a second

// The bounds of one engine; the defaults are the constants above.

struct Limits {
    std::size_t call_depth = max_call_depth;
    std::size_t output_bytes = max_output_bytes;
    std::size_t render_steps = max_render_steps;
};

// What a template may say beyond the plain language, each off by default.
struct Options {
    // In "if" and "for" tags, a path that finds nothing is null: the branch
    // is not taken, the loop does not run (nor over null itself). Value tags
    // still fail, so that a typo in a printed value is still found.
    bool optional = false;
    // A "for" tag may end in "reversed", "first N" or both, in that order:
    // the array walked from its end, and no more than N of its elements.
    bool listings = false;
};

struct Program; // the compiled instructions, defined in the sources
struct Reach;

// A compiled template: immutable, and copying it shares the instructions.
class Template {
public:
    Template(); // renders nothing

private:
    friend std::expected<Template, Error> compile_template(std::string_view text, Options options);
    friend class LayoutEngine;
    friend class Renderer;
    friend Reach reach_of(const Template& t, std::size_t steps);
    explicit Template(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
    std::shared_ptr<const Program> program_;
};

// Fails with "Failed to parse the template (line L, column C). Reason: ...".
std::expected<Template, Error> compile_template(std::string_view text, Options options = {});

// What a template can read of the root it renders against, known without
// rendering it, for a caller that wants to know which pages a change of
// their values touches. It may name more than a render reads, never less.
struct Reach {
    // The paths named, each cut to its first `steps` steps; a path through a
    // name that "with" or "for" bound is listed as written, beside the path
    // it was bound to. An empty path is the root as a whole.
    std::vector<std::vector<std::string>> paths;
    // The first steps of `paths` that may be such a bound name, and so may
    // stand for another value than the root's member of that name.
    std::vector<std::string> bound;
    // The templates called, and whether with the caller's root as theirs
    // (otherwise the callee reads no more than the value it is given, which
    // `paths` holds).
    std::vector<std::pair<std::string, bool>> calls;
};
Reach reach_of(const Template& t, std::size_t steps = 3);

// Finds a template that a "call" names and the engine does not hold, so that
// templates can be compiled when first called, by whoever keeps them: the
// template, which its keeper holds for as long as the engine renders; null
// when there is no such template (the call then fails as with any unknown
// name); or the failure of making it, reported at the call. Called from
// every thread that renders with the engine, for every such call.
using Loader = std::function<std::expected<const Template*, Error>(std::string_view name)>;

class LayoutEngine {
public:
    LayoutEngine(); // no templates, no named formatters, the unescaped writer as default

    void add_formatter(std::string name, Formatter f);
    void set_default_formatter(Formatter f);
    // Tighter or looser bounds than the defaults above, for one engine.
    void set_limits(Limits limits) { limits_ = limits; }
    // For the templates this engine compiles from now on.
    void set_options(Options options) { options_ = options; }
    void set_loader(Loader loader) { loader_ = std::move(loader); }

    // Compiles text and registers it under name; nothing is registered on
    // failure. Errors of compiling and rendering name the template they are
    // in; a failure inside a called template is reported at the call.
    std::expected<void, Error> compile_template(std::string name, std::string_view text);
    void add_template(std::string name, Template t);

    std::expected<std::string, Error> render_template(std::string_view name,
                                                      const Value& root) const;
    // The same into `out`, emptied first and keeping its capacity, so that a
    // caller rendering many pages can reuse one buffer. On failure `out`
    // holds whatever was written before it.
    std::expected<void, Error> render_template_into(std::string_view name, const Value& root,
                                                    std::string& out) const;

private:
    friend class Renderer;
    std::expected<void, Error> render_into(const Template& t, std::string_view name,
                                           const Value& root, std::string& out) const;
    std::map<std::string, Template, std::less<>> templates_;
    std::map<std::string, Formatter, std::less<>> formatters_;
    Formatter default_formatter_;
    Limits limits_;
    Options options_;
    Loader loader_;
};

} // namespace layout
