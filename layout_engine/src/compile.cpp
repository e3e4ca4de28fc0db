// The compiler: one pass over the template text that turns its tags into the
// flat instruction list of a Program, resolving every block's jump targets as
// the block closes.

#include "messages.hpp"
#include "program.hpp"
#include "unicode/classes.hpp"
#include "unicode/position.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace layout {

namespace {

// Whitespace is Unicode's White_Space, so that a non-breaking space typed
// inside a tag trims like a plain one. Bytes that are not UTF-8 are no space.
std::size_t utf8_length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

bool is_space_char(std::string_view bytes) {
    auto decoded = unicode::decode(bytes);
    return decoded && decoded->size() == 1 && unicode::is_white_space((*decoded)[0]);
}

// The byte length of the whitespace character at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        return lead == ' ' || (lead >= '\t' && lead <= '\r') ? 1 : 0;
    }
    std::size_t n = utf8_length(lead);
    return i + n <= s.size() && is_space_char(s.substr(i, n)) ? n : 0;
}

// The byte length of the whitespace character that ends just before s[end], or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
    auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
        return last == ' ' || (last >= '\t' && last <= '\r') ? 1 : 0;
    }
    std::size_t n = 1;
    while (n < 4 && n < end && unicode::is_continuation_byte(s[end - n])) {
        ++n;
    }
    return is_space_char(s.substr(end - n, n)) ? n : 0;
}

// The number a text of decimal digits only writes, if it fits: from_chars
// alone would also take a leading "-".
std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t n = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
        std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc()) {
        return std::nullopt;
    }
    return n;
}

// A piece of the template text by byte offsets, so that every piece knows
// where it stands for messages.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin == end; }
    std::size_t size() const { return end - begin; }
};

class Compiler {
public:
    Compiler(std::string_view text, Options options) : text_(text), options_(options) {}

    std::expected<Program, Error> run() {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '{') {
                if (auto r = tag(); !r) {
                    return std::unexpected(r.error());
                }
            } else {
                literal();
            }
        }
        if (!open_.empty()) {
            return fail(open_.back().keyword, messages::unclosed_block);
        }
        for (Instruction& in : program_.instructions) {
            std::visit([&](auto& op) { finish(op); }, in.op);
        }
        program_.names = names_.size();
        return std::move(program_);
    }

private:
    enum class BlockKind { If, Else, With, For };
    struct OpenBlock {
        BlockKind kind;
        std::size_t instruction;
        Position keyword;
    };

    std::string_view text_;
    Options options_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    Program program_;
    std::vector<OpenBlock> open_;
    std::size_t open_bindings_ = 0; // the "with" and "for" blocks among them
    std::map<std::string, std::size_t, std::less<>> names_; // bound name -> its number
    // The text instruction that came directly before the current tag, if any,
    // and whether the tag before asked for the next text's leading space to go.
    std::optional<std::size_t> text_before_;
    bool trim_next_text_ = false;

    // The end of the current line, found once per line: a long line full of
    // tags must not be searched again for every tag.
    std::size_t line_end_ = 0;
    std::size_t line_end_of_ = std::string_view::npos; // line_start_ it was found for

    std::size_t line_end() {
        if (line_end_of_ != line_start_) {
            line_end_ = text_.find('\n', line_start_);
            if (line_end_ == std::string_view::npos) {
                line_end_ = text_.size();
            }
            line_end_of_ = line_start_;
        }
        return line_end_;
    }

    // Only valid for offsets on the current line; tags never span lines.
    Position position(std::size_t offset) const { return {line_, offset - line_start_, offset}; }

    std::unexpected<Error> fail(Position p, std::string_view reason) const {
        return std::unexpected(
            Error{messages::parse_error(p, reason), unicode::position_at(text_, p.offset)});
    }

    std::string_view view(Range r) const { return text_.substr(r.begin, r.size()); }

    Range trim(Range r) const {
        for (std::size_t n = 0;
             !r.empty() && (n = space_at(text_, r.begin)) > 0 && n <= r.size();) {
            r.begin += n;
        }
        for (std::size_t n = 0;
             !r.empty() && (n = space_before(text_, r.end)) > 0 && n <= r.size();) {
            r.end -= n;
        }
        return r;
    }

    void advance_to(std::size_t end) {
        for (; pos_ < end; ++pos_) {
            if (text_[pos_] == '\n') {
                ++line_;
                line_start_ = pos_ + 1;
            }
        }
    }

    // The number of a name that a "with" or "for" block binds.
    std::size_t bind(std::string_view name) {
        program_.depth = std::max(program_.depth, ++open_bindings_);
        return names_.try_emplace(std::string(name), names_.size()).first->second;
    }

    // Runs once the whole text is read, since a path may name a block that
    // opens only later in the text; whether such a block is open when the
    // path is met is for the render to see.
    void finish(TextOp& op) { program_.text_bytes += op.text.size(); }
    void finish(auto& op) {
        if constexpr (requires { op.path; }) {
            if (op.path.keyword == Keyword::None) {
                auto named = names_.find(op.path.steps.front().text);
                op.path.name = named != names_.end() ? named->second : no_name;
            }
        }
    }

    std::size_t emit(Position p, auto op) {
        program_.instructions.push_back(Instruction{p, std::move(op)});
        return program_.instructions.size() - 1;
    }

    void literal() {
        Position start = position(pos_);
        std::string text;
        for (;;) {
            std::size_t next = text_.find('{', pos_);
            if (next == std::string_view::npos) {
                next = text_.size();
            }
            text.append(text_.substr(pos_, next - pos_));
            advance_to(next);
            // A backslash right before "{" makes that brace ordinary text.
            if (next < text_.size() && !text.empty() && text.back() == '\\') {
                text.back() = '{';
                advance_to(next + 1);
                continue;
            }
            break;
        }
        if (trim_next_text_) {
            std::size_t keep = 0;
            for (std::size_t n = 0; keep < text.size() && (n = space_at(text, keep)) > 0;) {
                keep += n;
            }
            text.erase(0, keep);
            trim_next_text_ = false;
        }
        text_before_ = emit(start, TextOp{std::move(text)});
    }

    // Removes the "-" markers of a tag's trimmed inside, with the whitespace
    // next to them, and applies them to the neighbouring text.
    Range markers(Range inside, std::optional<std::size_t> text_before) {
        Range r = trim(inside);
        if (!r.empty() && text_[r.begin] == '-') {
            ++r.begin;
            r = trim(r);
            if (text_before) {
                std::string& t = std::get<TextOp>(program_.instructions[*text_before].op).text;
                for (std::size_t n = 0; !t.empty() && (n = space_before(t, t.size())) > 0;) {
                    t.resize(t.size() - n);
                }
            }
        }
        if (!r.empty() && text_[r.end - 1] == '-') {
            --r.end;
            r = trim(r);
            trim_next_text_ = true;
        }
        return r;
    }

    std::expected<void, Error> tag() {
        const std::size_t open = pos_;
        const std::size_t eol = line_end();
        std::string_view close = "}";
        std::size_t inside_begin = open + 1;
        if (open + 1 < text_.size() && text_[open + 1] == '#') {
            close = "#}";
            inside_begin = open + 2;
        } else if (open + 1 < text_.size() && text_[open + 1] == '{') {
            close = "}}";
            inside_begin = open + 2;
        }
        const std::size_t end = inside_begin <= eol ? text_.substr(0, eol).find(close, inside_begin)
                                                    : std::string_view::npos;
        if (end == std::string_view::npos) {
            return fail(position(open), messages::missing_close(close));
        }

        std::optional<std::size_t> text_before = text_before_;
        text_before_.reset();
        trim_next_text_ = false;
        Range inside = markers({inside_begin, end}, text_before);
        pos_ = end + close.size(); // no line break inside a tag

        if (close == "#}") {
            return {};
        }
        if (close == "}}") {
            return block(inside);
        }
        return value(inside);
    }

    std::expected<Path, Error> path(Range r) const {
        Path p;
        p.text = std::string(view(r));
        if (p.text.starts_with('@')) {
            if (p.text == "@index") {
                p.keyword = Keyword::Index;
            } else if (p.text == "@first") {
                p.keyword = Keyword::First;
            } else if (p.text == "@last") {
                p.keyword = Keyword::Last;
            } else if (p.text == "@root") {
                p.keyword = Keyword::Root;
            } else {
                return fail(position(r.begin), messages::invalid_keyword(p.text));
            }
            p.steps.push_back(Step{p.text, std::nullopt, position(r.begin)});
            return p;
        }
        std::size_t begin = r.begin;
        for (;;) {
            std::size_t dot = view({begin, r.end}).find('.');
            std::size_t end = dot == std::string_view::npos ? r.end : begin + dot;
            Step step{std::string(view({begin, end})), std::nullopt, position(begin)};
            step.index = decimal(step.text);
            p.steps.push_back(std::move(step));
            if (end == r.end) {
                break;
            }
            begin = end + 1;
        }
        return p;
    }

    std::expected<void, Error> value(Range inside) {
        std::size_t bar = view(inside).find('|');
        Range path_range = inside;
        ValueOp op;
        if (bar != std::string_view::npos) {
            path_range = trim({inside.begin, inside.begin + bar});
            Range name = trim({inside.begin + bar + 1, inside.end});
            op.formatter = std::string(view(name));
            op.formatter_position = position(name.begin);
        }
        auto p = path(path_range);
        if (!p) {
            return std::unexpected(p.error());
        }
        op.path = std::move(*p);
        emit(position(path_range.begin), std::move(op));
        return {};
    }

    // Splits an argument at the first separator into its two trimmed parts.
    std::optional<std::pair<Range, Range>> split(Range argument, std::string_view separator) const {
        std::size_t at = view(argument).find(separator);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t middle = argument.begin + at;
        return std::pair{trim({argument.begin, middle}),
                         trim({middle + separator.size(), argument.end})};
    }

    std::expected<void, Error> block(Range inside) {
        std::size_t space = inside.begin;
        while (space < inside.end && space_at(text_, space) == 0) {
            ++space;
        }
        const Range keyword_range{inside.begin, space};
        const std::string_view keyword = view(keyword_range);
        const Position at_keyword = position(inside.begin);
        const Range argument = trim({space, inside.end});
        const Position at_argument = position(argument.begin);

        if (keyword == "else" || keyword == "endif" || keyword == "endwith" ||
            keyword == "endfor") {
            if (!argument.empty()) {
                return fail(at_argument, messages::unexpected_text(view(argument)));
            }
            return closing(keyword, at_keyword);
        }
        if (keyword == "if") {
            IfOp op;
            Range path_range = argument;
            if (view(argument).starts_with("not")) {
                // The negated path starts after "not" and one separating
                // character; without such a one-byte character there is none.
                if (argument.size() == 3 ||
                    static_cast<unsigned char>(text_[argument.begin + 3]) >= 0x80) {
                    return fail(at_argument, messages::bad_if(view(argument)));
                }
                op.negated = true;
                path_range.begin += 4;
            }
            auto p = path(path_range);
            if (!p) {
                return std::unexpected(p.error());
            }
            op.path = std::move(*p);
            op.optional = options_.optional;
            open_.push_back({BlockKind::If, emit(at_keyword, std::move(op)), at_keyword});
            return {};
        }
        if (keyword == "with") {
            auto parts = split(argument, " as ");
            if (!parts) {
                return fail(at_argument, messages::bad_with(view(argument)));
            }
            auto p = path(parts->first);
            if (!p) {
                return std::unexpected(p.error());
            }
            WithOp op{std::move(*p), bind(view(parts->second))};
            open_.push_back({BlockKind::With, emit(at_keyword, std::move(op)), at_keyword});
            return {};
        }
        if (keyword == "for") {
            auto parts = split(argument, " in ");
            if (!parts) {
                return fail(at_argument, messages::bad_for(view(argument)));
            }
            ForOp op;
            Range path_range = parts->second;
            if (options_.listings && !listing(path_range, op)) {
                return fail(at_argument, messages::bad_first(view(argument)));
            }
            auto p = path(path_range);
            if (!p) {
                return std::unexpected(p.error());
            }
            op.name = bind(view(parts->first));
            op.path = std::move(*p);
            op.optional = options_.optional;
            open_.push_back({BlockKind::For, emit(at_keyword, std::move(op)), at_keyword});
            return {};
        }
        if (keyword == "call") {
            auto parts = split(argument, " with ");
            if (!parts) {
                return fail(at_argument, messages::bad_call(view(argument)));
            }
            auto p = path(parts->second);
            if (!p) {
                return std::unexpected(p.error());
            }
            Position at_name = position(parts->first.begin);
            emit(at_name, CallOp{std::string(view(parts->first)), at_name, std::move(*p)});
            return {};
        }
        return fail(at_keyword, messages::unknown_block(keyword));
    }

    // The last word of r, split off at the whitespace before it.
    std::pair<Range, Range> last_word(Range r) const {
        std::size_t at = r.end;
        while (at > r.begin && space_before(text_, at) == 0) {
            --at;
        }
        return {trim({r.begin, at}), {at, r.end}};
    }

    // Takes "reversed", "first N" or both from the end of a loop's path into
    // op; false for a "first" without a number after it.
    bool listing(Range& path_range, ForOp& op) const {
        auto [rest, word] = last_word(path_range);
        if (!rest.empty() && view(word) == "first") {
            return false;
        }
        auto [before, count_word] = last_word(rest);
        if (!before.empty() && view(count_word) == "first") {
            auto n = decimal(view(word));
            if (!n) {
                return false;
            }
            op.first = static_cast<std::size_t>(std::min<std::uint64_t>(*n, every_element));
            path_range = before;
            std::tie(rest, word) = last_word(path_range);
        }
        if (!rest.empty() && view(word) == "reversed") {
            op.reversed = true;
            path_range = rest;
        }
        return true;
    }

    std::expected<void, Error> closing(std::string_view keyword, Position at_keyword) {
        auto& ops = program_.instructions;
        BlockKind top = open_.empty() ? BlockKind::If : open_.back().kind;
        bool has_top = !open_.empty();
        if (keyword == "else" || keyword == "endif") {
            if (!has_top || (top != BlockKind::If && top != BlockKind::Else)) {
                return fail(at_keyword, messages::unmatched_endif);
            }
            std::size_t jump = 0;
            if (keyword == "else") {
                jump = emit(at_keyword, JumpOp{});
            }
            // The branch that was open ends here: its skip target is the next
            // instruction.
            std::size_t next = ops.size();
            Instruction& opener = ops[open_.back().instruction];
            if (top == BlockKind::If) {
                std::get<IfOp>(opener.op).skip_to = next;
            } else {
                std::get<JumpOp>(opener.op).target = next;
            }
            open_.pop_back();
            if (keyword == "else") {
                open_.push_back({BlockKind::Else, jump, at_keyword});
            }
            return {};
        }
        if (keyword == "endwith") {
            if (!has_top || top != BlockKind::With) {
                return fail(at_keyword, messages::unmatched_endwith);
            }
            emit(at_keyword, EndWithOp{});
            open_.pop_back();
            --open_bindings_;
            return {};
        }
        if (!has_top || top != BlockKind::For) {
            return fail(at_keyword, messages::unmatched_endfor);
        }
        std::size_t for_op = open_.back().instruction;
        emit(at_keyword, EndForOp{for_op + 1});
        std::get<ForOp>(ops[for_op].op).skip_to = ops.size();
        open_.pop_back();
        --open_bindings_;
        return {};
    }
};

} // namespace

std::expected<Template, Error> compile_template(std::string_view text, Options options) {
    auto program = Compiler(text, options).run();
    if (!program) {
        return std::unexpected(program.error());
    }
    program->text = std::string(text);
    return Template(std::make_shared<const Program>(std::move(*program)));
}

Reach reach_of(const Template& t, std::size_t steps) {
    // A name bound by "with" or "for" stands for a value below the path it
    // was bound to, which is listed itself; outside its block it is looked
    // up from the root, as its own path says.
    std::set<std::vector<std::string>> paths;
    std::set<std::string> bound;
    Reach reach;
    for (const Instruction& in : t.program_->instructions) {
        std::visit(
            [&](const auto& op) {
                using Op = std::decay_t<decltype(op)>;
                if constexpr (std::is_same_v<Op, CallOp>) {
                    bool root = op.path.keyword == Keyword::Root;
                    reach.calls.emplace_back(op.name, root);
                    if (root) {
                        return; // the callee's own paths say what it reads
                    }
                }
                if constexpr (requires { op.path; }) {
                    if (op.path.keyword == Keyword::Root) {
                        paths.insert(std::vector<std::string>{});
                    } else if (op.path.keyword == Keyword::None) {
                        std::vector<std::string> kept;
                        for (std::size_t i = 0; i < op.path.steps.size() && i < steps; ++i) {
                            kept.push_back(op.path.steps[i].text);
                        }
                        if (op.path.name != no_name && !kept.empty()) {
                            bound.insert(kept.front());
                        }
                        paths.insert(std::move(kept));
                    }
                }
            },
            in.op);
    }
    reach.paths.assign(paths.begin(), paths.end());
    reach.bound.assign(bound.begin(), bound.end());
    return reach;
}

} // namespace layout
