// The renderer: walks a Program's instructions with a stack of the "with" and
// "for" blocks that are open, appending to one output string. Paths resolve
// to pointers into the value tree; nothing of the tree is copied.

#include "messages.hpp"
#include "program.hpp"
#include "unicode/position.hpp"

#include <algorithm>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace layout {

namespace {

// An object counts as true even with no members, while an empty array or string counts as false. A
// NaN is unequal to 0.0 and so is true.
bool truthy(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return false;
    case Value::Kind::Boolean:
        return v.as_bool();
    case Value::Kind::Number:
        return v.as_number() != 0.0;
    case Value::Kind::String:
        return !v.as_string().empty();
    case Value::Kind::Array:
        return !v.elements().empty();
    case Value::Kind::Object:
        return true;
    }
    return false;
}

// Default-made templates share this one empty program, so program_ points at something from the
// start and rendering such a template runs no instruction and yields "". The static is made once,
// on first use.
const std::shared_ptr<const Program>& empty_program() {
    static const auto program = std::make_shared<const Program>();
    return program;
}

} // namespace

Template::Template() : program_(empty_program()) {}

// A resolved path: a node of the tree, or a value made on the spot for a
// loop keyword (a number or a boolean, which costs nothing to hold).
struct Ref {
    const Value* node = nullptr;
    Value made;
    // The reference may point at `made`, inside this Ref, so the Ref must outlive it. The callers
    // keep the Ref in a local until they are done with the value.
    const Value& get() const { return node != nullptr ? *node : made; }
};

// One Renderer serves one render. A called template runs through the same object, so steps_ and
// out_ go on across calls, while each run has its own State: a callee sees neither the names nor
// the loops of its caller. Each exec returns the index of the instruction to run next, or the
// error that ends the render.
class Renderer {
public:
    Renderer(const LayoutEngine& engine, std::string& out) : engine_(engine), out_(out) {}

    // `name` is the template's, for its errors.
    std::expected<void, Error> run(const Program& program, std::string_view name, const Value& root,
                                   std::size_t depth) {
        State state{program, name, root, depth, {}, std::vector<std::size_t>(program.names, none),
                    none};
        // Only a reservation: frames are found by index, and no reference to one is kept across a
        // push, so growing past it would cost a reallocation and nothing else.
        state.frames.reserve(program.depth);
        const auto& ops = program.instructions;
        std::size_t ip = 0;
        while (ip < ops.size()) {
            const Instruction& in = ops[ip];
            // Counted before the instruction runs, so a limit of 10 lets ten run and fails at the
            // eleventh. This is what ends loops that write no output, which the output bound never
            // sees.
            if (++steps_ > engine_.limits_.render_steps) {
                return fail(state, in.position,
                            messages::too_many_steps(engine_.limits_.render_steps));
            }
            auto next = std::visit([&](const auto& op) { return exec(op, in, ip, state); }, in.op);
            if (!next) {
                // A failure whose message names no place is the tag's.
                if (!next.error().position) {
                    locate(next.error(), state, in.position);
                }
                return std::unexpected(std::move(next.error()));
            }
            ip = *next;
        }
        return {};
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    struct Frame {
        std::size_t name = no_name;
        bool loop = false;
        Ref bound;                    // a "with" block's value
        std::span<const Value> array; // a "for" block's elements, as far as it runs
        std::size_t index = 0;
        bool reversed = false;
        std::size_t shadowed = none;   // the frame this one's name hides
        std::size_t outer_loop = none; // the loop that was innermost before
        // The index counts up in either direction and only the access is mirrored: in a reversed
        // loop over three elements, index 0 reads array[2]. The loop keywords thus follow the
        // order of the passes, not that of the array. Needs index < array.size().
        const Value& element() const { return array[reversed ? array.size() - 1 - index : index]; }
    };
    // Blocks can nest as deep as the text allows, so a lookup goes straight
    // to the innermost frame of a name instead of walking the whole stack.
    struct State {
        const Program& program;
        std::string_view name;
        const Value& root;
        std::size_t depth;
        std::vector<Frame> frames;
        std::vector<std::size_t> innermost; // per bound name, its innermost frame
        std::size_t innermost_loop = none;

        // The new frame's index is frames.size() before the push_back, so it must be taken first.
        // For an `x` block inside another `x` block, frames 0 and 1, innermost[x] becomes 1 and
        // frame 1 keeps 0 as shadowed, which pop puts back. f.name indexes `innermost` unchecked,
        // so it must be below program.names.
        void push(Frame f) {
            f.shadowed = std::exchange(innermost[f.name], frames.size());
            f.outer_loop = innermost_loop;
            if (f.loop) {
                innermost_loop = frames.size();
            }
            frames.push_back(std::move(f));
        }

        // Undoes push, for the last frame only. `f` refers into the vector, so both values must be
        // restored before pop_back destroys it.
        void pop() {
            const Frame& f = frames.back();
            innermost[f.name] = f.shadowed;
            innermost_loop = f.outer_loop;
            frames.pop_back();
        }
    };
    using Next = std::expected<std::size_t, Error>;

    const LayoutEngine& engine_;
    std::string& out_;
    std::size_t steps_ = 0; // over the whole render, called templates included

    // The offset is looked up in the text of the state's own program, so the state must be that of
    // the template the tag stands in. An earlier place is overwritten.
    static void locate(Error& error, const State& state, const Position& p) {
        error.position = unicode::position_at(state.program.text, p.offset);
        error.template_name = std::string(state.name);
    }

    static std::unexpected<Error> located(Error error, const State& state, const Position& p) {
        locate(error, state, p);
        return std::unexpected(std::move(error));
    }

    static std::unexpected<Error> fail(const State& state, const Position& p,
                                       std::string_view reason) {
        return located(Error{messages::render_error(p, reason)}, state, p);
    }

    // For output whose size is known only once it is written: the buffer may already be past the
    // limit by one value when this fails. Exactly the limit passes.
    std::expected<void, Error> check_output(const State& state, const Position& p) const {
        if (out_.size() > engine_.limits_.output_bytes) {
            return fail(state, p, messages::output_too_large(engine_.limits_.output_bytes));
        }
        return {};
    }

    // With `optional`, a step that finds nothing makes the whole path null.
    static std::expected<Ref, Error> resolve(const Path& path, const State& state,
                                             bool optional = false) {
        if (path.keyword == Keyword::Root) {
            return Ref{&state.root, {}};
        }
        if (path.keyword != Keyword::None) {
            // This fails even for an optional path. The error carries no position, so run puts it
            // at the tag.
            if (state.innermost_loop == none) {
                return std::unexpected(Error{std::string(messages::keyword_outside_loop)});
            }
            const Frame& f = state.frames[state.innermost_loop];
            switch (path.keyword) {
            case Keyword::Index:
                return Ref{nullptr, Value(static_cast<double>(f.index))};
            case Keyword::First:
                return Ref{nullptr, Value(f.index == 0)};
            // The keyword left asks for the final pass: with three elements it is true at index 2.
            // The array is already cut to the loop's limit, so a limited loop is measured by its
            // own passes.
            default:
                return Ref{nullptr, Value(f.index + 1 == f.array.size())};
            }
        }

        Ref current{&state.root, {}};
        std::size_t first = 0;
        // If a block of this name is open, step 0 is the name itself and the walk starts at step
        // 1. Otherwise the name has no meaning here and step 0 is looked up in the root like any
        // key.
        if (path.name != no_name && state.innermost[path.name] != none) {
            const Frame& f = state.frames[state.innermost[path.name]];
            current = f.loop ? Ref{&f.element(), {}} : f.bound;
            first = 1;
        }
        for (std::size_t i = first; i < path.steps.size(); ++i) {
            const Step& step = path.steps[i];
            const Value& level = current.get();
            const Value* found = nullptr;
            // An array takes a step only as an index, while an object takes its text, so `0` can
            // be an object's key too. A scalar, or a word applied to an array, finds nothing.
            if (step.index && level.kind() == Value::Kind::Array) {
                found = level.at(*step.index);
            } else if (level.kind() == Value::Kind::Object) {
                found = level.find(step.text);
            }
            if (found == nullptr) {
                if (optional) {
                    return Ref{};
                }
                return fail(state, step.position,
                            messages::value_not_found(step.text, path.text, &level));
            }
            // `level` may refer into `current` and must not be read after this. `found` stays
            // valid, since a made value is a number or boolean without children, so a node found
            // lies in the tree.
            current = Ref{found, {}};
        }
        return current;
    }

    Next exec(const TextOp& op, const Instruction& in, std::size_t ip, State& state) {
        // Checked before appending, so text that does not fit is not written at all: with a limit
        // of 1000 and 995 bytes written, ten more fail against the 5 left. The min keeps the
        // unsigned subtraction from wrapping.
        if (op.text.size() >
            engine_.limits_.output_bytes - std::min(out_.size(), engine_.limits_.output_bytes)) {
            return fail(state, in.position,
                        messages::output_too_large(engine_.limits_.output_bytes));
        }
        out_ += op.text;
        return ip + 1;
    }

    Next exec(const ValueOp& op, const Instruction& in, std::size_t ip, State& state) {
        auto value = resolve(op.path, state);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        if (op.formatter) {
            // Looked up when the tag runs, not when it is compiled, so a formatter may be
            // registered after the template, and an unknown one fails only if its tag is reached.
            auto f = engine_.formatters_.find(*op.formatter);
            if (f == engine_.formatters_.end()) {
                return fail(state, op.formatter_position,
                            messages::unknown_formatter(*op.formatter));
            }
            if (auto written = f->second(value->get(), out_); !written) {
                return located(Error{messages::formatter_failed(
                                   *op.formatter, op.formatter_position, written.error())},
                               state, op.formatter_position);
            }
        } else {
            auto written = engine_.default_formatter_
                               ? engine_.default_formatter_(value->get(), out_)
                               : write_unescaped(value->get(), out_);
            if (!written) {
                // Passed on unwrapped and without a position, which run then fills in with the
                // tag's.
                return std::unexpected(Error{std::move(written.error())});
            }
        }
        if (auto ok = check_output(state, in.position); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        return ip + 1;
    }

    Next exec(const IfOp& op, const Instruction&, std::size_t ip, State& state) {
        auto value = resolve(op.path, state, op.optional);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // A plain test goes on into the block when the value is true, a negated one when it is
        // false; otherwise control jumps to skip_to.
        return truthy(value->get()) != op.negated ? ip + 1 : op.skip_to;
    }

    Next exec(const JumpOp& op, const Instruction&, std::size_t, State&) { return op.target; }

    Next exec(const WithOp& op, const Instruction&, std::size_t ip, State& state) {
        auto value = resolve(op.path, state);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        state.push(Frame{op.name, false, std::move(*value), {}, 0});
        return ip + 1;
    }

    Next exec(const EndWithOp&, const Instruction&, std::size_t ip, State& state) {
        state.pop();
        return ip + 1;
    }

    Next exec(const ForOp& op, const Instruction&, std::size_t ip, State& state) {
        auto value = resolve(op.path, state, op.optional);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // An optional loop runs zero times for a missing value and also for one that is present
        // but null. Keywords are left out, so looping over a null root still fails below.
        if (op.optional && op.path.keyword == Keyword::None && value->get().is_null()) {
            return op.skip_to;
        }
        // A keyword never names an array, whatever the root is; a loop keyword
        // outside every loop has already failed above, as it does anywhere.
        if (op.path.keyword != Keyword::None || value->get().kind() != Value::Kind::Array) {
            return fail(state, op.path.last().position, messages::not_iterable(op.path.text));
        }
        std::span<const Value> elements = value->get().elements();
        // With a limit of 2, the elements 1 to 5 are cut to 1, 2, or for a reversed loop to 4, 5,
        // which element() then reads as 5, 4.
        if (op.first < elements.size()) {
            elements = op.reversed ? elements.last(op.first) : elements.first(op.first);
        }
        // Must come before the push: EndForOp tests only after a pass, so the body would run once
        // and read element 0 of an empty array.
        if (elements.empty()) {
            return op.skip_to;
        }
        state.push(Frame{op.name, true, {}, elements, 0, op.reversed});
        return ip + 1;
    }

    Next exec(const EndForOp& op, const Instruction&, std::size_t ip, State& state) {
        Frame& loop = state.frames.back();
        // The frame stays in place between passes and the jump goes to the body, not to the ForOp,
        // which would push a second frame.
        if (++loop.index < loop.array.size()) {
            return op.body;
        }
        state.pop();
        return ip + 1;
    }

    // The callee is found first, then the value, then the depth is checked, so a loader is asked
    // even for the call that turns out too deep.
    Next exec(const CallOp& op, const Instruction&, std::size_t ip, State& state) {
        // Keeps only the inner message. The position and template name become those of this call,
        // so after nested failures they point into the outermost template.
        auto failed = [&](const Error& inner) {
            return located(Error{messages::call_failed(op.name, op.name_position, inner.message)},
                           state, op.name_position);
        };
        const Template* callee = nullptr;
        if (auto known = engine_.templates_.find(op.name); known != engine_.templates_.end()) {
            callee = &known->second;
        } else if (engine_.loader_) {
            auto found = engine_.loader_(op.name);
            if (!found) {
                return failed(found.error());
            }
            // Only a pointer is held, so the template must stay in place until the run below
            // returns, even if that run asks the loader again. A null pointer means the loader
            // does not know the name.
            callee = *found;
        }
        if (callee == nullptr) {
            return fail(state, op.name_position, messages::unknown_template(op.name));
        }
        auto value = resolve(op.path, state);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // The first template runs at depth 0, so a limit of 64 allows 64 calls inside one another
        // and the 65th fails. Each call is also a C++ recursion, so this bounds the native stack
        // as well.
        if (state.depth >= engine_.limits_.call_depth) {
            return fail(state, op.name_position,
                        messages::call_too_deep(engine_.limits_.call_depth));
        }
        if (auto done = run(*callee->program_, op.name, value->get(), state.depth + 1); !done) {
            return failed(done.error());
        }
        return ip + 1;
    }
};

LayoutEngine::LayoutEngine() : default_formatter_(unescaped_writer()) {}

void LayoutEngine::add_formatter(std::string name, Formatter f) {
    formatters_.insert_or_assign(std::move(name), std::move(f));
}

void LayoutEngine::set_default_formatter(Formatter f) {
    default_formatter_ = std::move(f);
}

// Uses the options set at this moment, so set_options must come first. On failure nothing is
// registered, and an earlier template of the same name stays.
std::expected<void, Error> LayoutEngine::compile_template(std::string name, std::string_view text) {
    auto compiled = layout::compile_template(text, options_);
    if (!compiled) {
        compiled.error().template_name = std::move(name);
        return std::unexpected(std::move(compiled.error()));
    }
    add_template(std::move(name), std::move(*compiled));
    return {};
}

void LayoutEngine::add_template(std::string name, Template t) {
    templates_.insert_or_assign(std::move(name), std::move(t));
}

std::expected<std::string, Error> LayoutEngine::render_template(std::string_view name,
                                                                const Value& root) const {
    auto t = templates_.find(name);
    if (t == templates_.end()) {
        return std::unexpected(
            Error{messages::unknown_template(name), std::nullopt, std::string(name)});
    }
    std::string out;
    // The template's text size is a first guess at the page's, capped by the limit so that no more
    // is reserved than may be written.
    out.reserve(std::min(t->second.program_->text_bytes, limits_.output_bytes));
    if (auto done = render_into(t->second, name, root, out); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return out;
}

std::expected<void, Error> LayoutEngine::render_template_into(std::string_view name,
                                                              const Value& root,
                                                              std::string& out) const {
    auto t = templates_.find(name);
    if (t == templates_.end()) {
        return std::unexpected(
            Error{messages::unknown_template(name), std::nullopt, std::string(name)});
    }
    // The bound measures the whole buffer, so old content would count against it. An unknown name
    // returns above and leaves the buffer as it was; a failed render leaves what it wrote so far.
    out.clear();
    return render_into(t->second, name, root, out);
}

std::expected<void, Error> LayoutEngine::render_into(const Template& t, std::string_view name,
                                                     const Value& root, std::string& out) const {
    Renderer renderer(*this, out);
    return renderer.run(*t.program_, name, root, 0);
}

} // namespace layout
