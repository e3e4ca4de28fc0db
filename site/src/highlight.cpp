#include "highlight.hpp"

#include "highlight_regex.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef TARVIK_HIGHLIGHT_GRAMMARS
#include <atomic>
#include <cctype>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <tree_sitter/api.h>
#include <vector>

// The entry points of the generated parsers compiled into this library (cmake/Highlight.cmake).
#define TARVIK_GRAMMAR(name, first_wins, query) extern "C" const TSLanguage* tree_sitter_##name();
#include TARVIK_HIGHLIGHT_GRAMMARS
#undef TARVIK_GRAMMAR
#endif

namespace tarvik {

namespace {

// Where the next byte from `from` on that needs an entity stands (the size
// of `text` when none does): sixteen bytes at a time where SSE2 is there,
// since most of a Markdown page's text goes through here.
std::size_t next_to_escape(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i less = _mm_set1_epi8('<');
    const __m128i greater = _mm_set1_epi8('>');
    const __m128i quote = _mm_set1_epi8('"');
    for (; from + 16 <= text.size(); from += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, amp), _mm_cmpeq_epi8(chunk, less)),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, greater), _mm_cmpeq_epi8(chunk, quote)));
        if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    for (; from < text.size(); ++from) {
        const char c = text[from];
        if (c == '&' || c == '<' || c == '>' || c == '"') {
            break;
        }
    }
    return from;
}

} // namespace

void append_escaped(std::string_view text, std::string& out) {
    std::size_t run = 0;
    for (std::size_t i = next_to_escape(text, 0); i < text.size(); i = next_to_escape(text, i)) {
        out.append(text, run, i - run);
        switch (text[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += "&quot;";
            break;
        }
        run = ++i;
    }
    out.append(text, run);
}

namespace {

#ifdef TARVIK_HIGHLIGHT_GRAMMARS

// The words a fence may name each grammar's language by.
struct Names {
    std::string_view grammar;
    std::string_view words;
};

constexpr std::array names = {
    Names{"c", "c h"},
    Names{"cpp", "cpp c++ cxx cc hpp"},
    Names{"python", "python py python3"},
    Names{"javascript", "javascript js jsx mjs cjs"},
    Names{"typescript", "typescript ts mts cts"},
    Names{"tsx", "tsx"},
    Names{"rust", "rust rs"},
    Names{"go", "go golang"},
    Names{"bash", "bash sh shell zsh"},
    Names{"json", "json jsonc"},
    Names{"html", "html htm xhtml"},
    Names{"css", "css"},
};

// The grammar of a fence's word, in ASCII letters of either case.
std::string_view grammar_for(std::string_view language) {
    auto same = [](char a, char lower) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == lower;
    };
    for (const Names& n : names) {
        for (std::string_view words = n.words; !words.empty();) {
            const std::size_t space = std::min(words.find(' '), words.size());
            if (std::ranges::equal(language, words.substr(0, space), same)) {
                return n.grammar;
            }
            words.remove_prefix(std::min(space + 1, words.size()));
        }
    }
    return {};
}

struct Grammar {
    std::string_view name;
    const TSLanguage* (*language)();
    bool first_wins; // of the patterns that match one token, the first names it, else the last
    std::string_view query; // the package's highlight queries, in their order
};

constexpr Grammar grammars[] = {
#define TARVIK_GRAMMAR(name, first_wins, query) {#name, tree_sitter_##name, first_wins, query},
#include TARVIK_HIGHLIGHT_GRAMMARS
#undef TARVIK_GRAMMAR
};
constexpr std::size_t grammar_count = std::size(grammars);

enum class Class : std::uint8_t {
    none,
    keyword,
    string,
    comment,
    number,
    type,
    function,
    operator_,
    punctuation,
    variable,
    constant,
    property,
    tag,
    attribute,
};

constexpr std::array<std::string_view, 14> span_starts = {
    "",
    "<span class=\"hl-keyword\">",
    "<span class=\"hl-string\">",
    "<span class=\"hl-comment\">",
    "<span class=\"hl-number\">",
    "<span class=\"hl-type\">",
    "<span class=\"hl-function\">",
    "<span class=\"hl-operator\">",
    "<span class=\"hl-punctuation\">",
    "<span class=\"hl-variable\">",
    "<span class=\"hl-constant\">",
    "<span class=\"hl-property\">",
    "<span class=\"hl-tag\">",
    "<span class=\"hl-attribute\">",
};

// The grammars' queries name tokens in a dotted vocabulary of their own
// (`function.method`, `punctuation.bracket`); its first word picks the class.
Class class_of(std::string_view capture) {
    // A plain name is left plain, and JSON's keys read as keys.
    if (capture == "variable" || capture == "embedded") {
        return Class::none;
    }
    if (capture == "string.special.key") {
        return Class::property;
    }
    struct Word {
        std::string_view word;
        Class cls;
    };
    static constexpr std::array words = {
        Word{"keyword", Class::keyword},
        Word{"string", Class::string},
        Word{"comment", Class::comment},
        Word{"number", Class::number},
        Word{"float", Class::number},
        Word{"type", Class::type},
        Word{"constructor", Class::type},
        Word{"module", Class::type},
        Word{"function", Class::function},
        Word{"operator", Class::operator_},
        Word{"punctuation", Class::punctuation},
        Word{"delimiter", Class::punctuation},
        Word{"variable", Class::variable},
        Word{"label", Class::variable},
        Word{"constant", Class::constant},
        Word{"boolean", Class::constant},
        Word{"escape", Class::constant},
        Word{"property", Class::property},
        Word{"tag", Class::tag},
        Word{"attribute", Class::attribute},
        // CSS's at-rules
        Word{"charset", Class::keyword},
        Word{"import", Class::keyword},
        Word{"keyframes", Class::keyword},
        Word{"media", Class::keyword},
        Word{"namespace", Class::keyword},
        Word{"supports", Class::keyword},
    };
    std::string_view first = capture.substr(0, capture.find('.'));
    for (const Word& w : words) {
        if (w.word == first) {
            return w.cls;
        }
    }
    return Class::none;
}

// A condition of a pattern that the query engine leaves to its user:
// `#eq?`, `#match?`, `#any-of?` and their `#not-` forms. Others (`#is-not?
// local`, directives) say nothing about highlighting and always hold.
struct Predicate {
    enum class Kind : std::uint8_t { eq_text, eq_capture, match, any_of };
    Kind kind;
    bool negated;
    std::uint32_t capture;
    std::uint32_t other = 0; // eq_capture
    std::vector<std::string> texts;
    std::optional<SimpleRegex> simple; // match, where it is one
    std::regex regex;                  // match, where it is not
};

// A pattern that is a chain of nodes, each a child of the one before, the
// last one captured: `(call_expression function: (identifier) @function)`.
struct Chain {
    struct Step {
        std::vector<TSSymbol> symbols; // any of them
        TSFieldId field = 0;           // where the node stands in its parent's, 0 for anywhere
    };
    std::vector<Step> steps; // from the outermost
    std::uint32_t pattern = 0;
    std::uint32_t capture = 0;
};

struct Highlighter {
    const TSLanguage* language = nullptr;
    bool first_wins = false;
    std::unique_ptr<TSQuery, decltype(&ts_query_delete)> query{nullptr, ts_query_delete};
    std::vector<Class> classes;                     // by capture id
    std::vector<std::vector<Predicate>> predicates; // by pattern
    std::vector<char> searched;                     // by pattern: not disabled
    // Where every pattern is a chain, the chains by the symbol of their last
    // node: found by a walk of the tree of our own, which costs under half of
    // what the query engine's search does.
    std::vector<Chain> chains;
    std::vector<std::vector<std::uint32_t>> chains_ending_in; // by symbol
};

std::string_view capture_name(const TSQuery* query, std::uint32_t id) {
    std::uint32_t length = 0;
    const char* name = ts_query_capture_name_for_id(query, id, &length);
    return {name, length};
}

std::string_view query_string(const TSQuery* query, std::uint32_t id) {
    std::uint32_t length = 0;
    const char* text = ts_query_string_value_for_id(query, id, &length);
    return {text, length};
}

// The words of a pattern that matches exactly one of them, `^(len|cap|new)$`,
// else the pattern itself: a lookup in place of a regular expression, which
// would try each word in turn.
std::vector<std::string> word_list(const std::string& pattern) {
    if (!pattern.starts_with("^(") || !pattern.ends_with(")$") || pattern.size() < 5 ||
        !std::ranges::all_of(pattern.substr(2, pattern.size() - 4), [](char c) {
            return c == '|' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                   (c >= 'A' && c <= 'Z');
        })) {
        return {pattern};
    }
    std::vector<std::string> words;
    std::string_view rest = std::string_view(pattern).substr(2, pattern.size() - 4);
    for (std::size_t bar; (bar = rest.find('|')) != rest.npos; rest.remove_prefix(bar + 1)) {
        words.emplace_back(rest.substr(0, bar));
    }
    words.emplace_back(rest);
    return words;
}

// Reads the predicates of one pattern; false if one is malformed, which
// drops the pattern rather than guessing what it meant.
bool read_predicates(const TSQuery* query, std::uint32_t pattern, std::vector<Predicate>& out) {
    std::uint32_t count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, pattern, &count);
    for (std::uint32_t i = 0; i < count;) {
        std::uint32_t end = i;
        while (end < count && steps[end].type != TSQueryPredicateStepTypeDone) {
            ++end;
        }
        const TSQueryPredicateStep* args = steps + i + 1;
        const std::uint32_t argc = end - i - 1;
        std::string_view name = steps[i].type == TSQueryPredicateStepTypeString
                                    ? query_string(query, steps[i].value_id)
                                    : std::string_view{};
        i = end + 1;
        bool negated = name.starts_with("not-");
        std::string_view test = negated ? name.substr(4) : name;
        if (test != "eq?" && test != "match?" && test != "any-of?") {
            continue;
        }
        if (argc < 2 || args[0].type != TSQueryPredicateStepTypeCapture) {
            return false;
        }
        Predicate p{Predicate::Kind::eq_text, negated, args[0].value_id, 0, {}, {}, {}};
        if (test == "eq?" && args[1].type == TSQueryPredicateStepTypeCapture) {
            p.kind = Predicate::Kind::eq_capture;
            p.other = args[1].value_id;
        } else {
            for (std::uint32_t a = 1; a < argc; ++a) {
                if (args[a].type != TSQueryPredicateStepTypeString) {
                    return false;
                }
                p.texts.emplace_back(query_string(query, args[a].value_id));
            }
            if (test == "any-of?") {
                p.kind = Predicate::Kind::any_of;
            } else if (test == "match?" && (p.texts = word_list(p.texts.front())).size() > 1) {
                p.kind = Predicate::Kind::any_of;
            } else if (test == "match?") {
                p.kind = Predicate::Kind::match;
                p.simple = SimpleRegex::compile(p.texts.front());
                try {
                    if (!p.simple) {
                        p.regex = std::regex(p.texts.front(),
                                             std::regex::ECMAScript | std::regex::optimize);
                    }
                } catch (const std::regex_error&) {
                    return false;
                }
            }
        }
        out.push_back(std::move(p));
    }
    return true;
}

// Reads the query's text as chains, one per pattern, into `h.chains`; leaves
// them empty for a query with any other kind of pattern (siblings, several
// captures, quantifiers, anchors, wildcards), which the query engine searches.
// Every pattern is checked against what the engine read of it: where it
// starts, and which captures it has.
class ChainReader {
public:
    ChainReader(std::string_view text, Highlighter& h) : text_(text), h_(h) {}

    bool read() {
        const TSQuery* query = h_.query.get();
        std::uint32_t pattern = 0;
        for (skip_space(); at_ < text_.size(); skip_space(), ++pattern) {
            if (pattern == ts_query_pattern_count(query) ||
                ts_query_start_byte_for_pattern(query, pattern) != at_) {
                return false;
            }
            Chain chain;
            chain.pattern = pattern;
            std::vector<std::string_view> captures;
            if (!item(chain, 0, captures) || captures.size() != 1 ||
                !capture_id(captures.front(), chain.capture)) {
                return false;
            }
            for (std::uint32_t id = 0; id < h_.classes.size(); ++id) {
                const TSQuantifier expected =
                    id == chain.capture ? TSQuantifierOne : TSQuantifierZero;
                if (ts_query_capture_quantifier_for_id(query, pattern, id) != expected) {
                    return false;
                }
            }
            for (const Predicate& p : h_.predicates[pattern]) {
                if (p.capture != chain.capture ||
                    (p.kind == Predicate::Kind::eq_capture && p.other != chain.capture)) {
                    return false;
                }
            }
            if (h_.searched[pattern] != 0) {
                h_.chains.push_back(std::move(chain));
            }
        }
        return pattern == ts_query_pattern_count(query);
    }

private:
    void skip_space() {
        while (at_ < text_.size()) {
            if (text_[at_] == ';') {
                at_ = std::min(text_.find('\n', at_), text_.size());
            } else if (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                       text_[at_] == '\r') {
                ++at_;
            } else {
                break;
            }
        }
    }

    bool next_is(char c) {
        skip_space();
        return at_ < text_.size() && text_[at_] == c;
    }

    // A node's name, a field's or a capture's.
    std::string_view name() {
        const std::size_t from = at_;
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) != 0 || text_[at_] == '_' ||
                text_[at_] == '.' || text_[at_] == '-')) {
            ++at_;
        }
        return text_.substr(from, at_ - from);
    }

    bool literal(std::vector<TSSymbol>& symbols) {
        std::string value;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            if (text_[at_] == '\\') {
                if (++at_ == text_.size()) {
                    return false;
                }
                const char c = text_[at_];
                value += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
            } else {
                value += text_[at_];
            }
        }
        if (at_++ == text_.size()) {
            return false;
        }
        return symbol(value, false, symbols);
    }

    bool symbol(std::string_view name, bool named, std::vector<TSSymbol>& symbols) {
        const TSSymbol id = ts_language_symbol_for_name(
            h_.language, name.data(), static_cast<std::uint32_t>(name.size()), named);
        if (id == 0 || id >= ts_language_symbol_count(h_.language)) {
            return false;
        }
        symbols.push_back(id);
        return true;
    }

    bool capture_id(std::string_view name, std::uint32_t& id) {
        for (id = 0; id < h_.classes.size(); ++id) {
            if (capture_name(h_.query.get(), id) == name) {
                return true;
            }
        }
        return false;
    }

    // One node of a pattern with what is inside it, then its captures; false
    // where that is no chain.
    bool item(Chain& chain, TSFieldId field, std::vector<std::string_view>& captures) {
        skip_space();
        if (at_ == text_.size()) {
            return false;
        }
        Chain::Step step{{}, field};
        const std::size_t depth = chain.steps.size();
        const char c = text_[at_];
        if (c == '"') {
            if (!literal(step.symbols)) {
                return false;
            }
            chain.steps.push_back(std::move(step));
        } else if (c == '[') {
            ++at_;
            while (!next_is(']')) {
                if (at_ == text_.size()) {
                    return false;
                }
                if (text_[at_] == '"') {
                    if (!literal(step.symbols)) {
                        return false;
                    }
                } else if (text_[at_] == '(') {
                    ++at_;
                    skip_space();
                    if (!symbol(name(), true, step.symbols) || !next_is(')')) {
                        return false;
                    }
                    ++at_;
                } else {
                    return false;
                }
            }
            ++at_;
            chain.steps.push_back(std::move(step));
        } else if (c == '(') {
            ++at_;
            skip_space();
            if (at_ < text_.size() &&
                (text_[at_] == '(' || text_[at_] == '[' || text_[at_] == '"')) {
                // A group: one pattern and its predicates.
                if (!item(chain, field, captures)) {
                    return false;
                }
                while (next_is('(')) {
                    if (at_ + 1 >= text_.size() || text_[at_ + 1] != '#' || !skip_predicate()) {
                        return false;
                    }
                }
            } else {
                if (!symbol(name(), true, step.symbols)) {
                    return false;
                }
                chain.steps.push_back(std::move(step));
                bool child = false;
                while (!next_is(')')) {
                    if (at_ == text_.size() || child) {
                        return false;
                    }
                    if (text_[at_] == '(' && at_ + 1 < text_.size() && text_[at_ + 1] == '#') {
                        if (!skip_predicate()) {
                            return false;
                        }
                        continue;
                    }
                    TSFieldId child_field = 0;
                    const std::size_t before = at_;
                    const std::string_view word = name();
                    if (!word.empty() && at_ < text_.size() && text_[at_] == ':') {
                        ++at_;
                        child_field = ts_language_field_id_for_name(
                            h_.language, word.data(), static_cast<std::uint32_t>(word.size()));
                        if (child_field == 0) {
                            return false;
                        }
                    } else {
                        at_ = before;
                    }
                    std::vector<std::string_view> inner;
                    if (!item(chain, child_field, inner) || !captures.empty()) {
                        return false;
                    }
                    captures = std::move(inner);
                    child = true;
                }
            }
            if (!next_is(')')) {
                return false;
            }
            ++at_;
        } else {
            return false;
        }
        while (next_is('@')) {
            ++at_;
            if (chain.steps.size() != depth + 1) {
                return false; // only the last node is captured
            }
            captures.push_back(name());
        }
        skip_space();
        if (at_ < text_.size() && std::string_view("*+?.!").contains(text_[at_])) {
            return false;
        }
        return true;
    }

    bool skip_predicate() {
        int open = 0;
        for (; at_ < text_.size(); ++at_) {
            if (text_[at_] == '"') {
                for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
                    if (text_[at_] == '\\') {
                        ++at_;
                    }
                }
            } else if (text_[at_] == '(') {
                ++open;
            } else if (text_[at_] == ')' && --open == 0) {
                ++at_;
                return true;
            }
        }
        return false;
    }

    std::string_view text_;
    Highlighter& h_;
    std::size_t at_ = 0;
};

void read_chains(std::string_view text, Highlighter& h) {
    if (!ChainReader(text, h).read()) {
        h.chains.clear();
        return;
    }
    h.chains_ending_in.resize(ts_language_symbol_count(h.language));
    for (std::uint32_t i = 0; i < h.chains.size(); ++i) {
        for (TSSymbol symbol : h.chains[i].steps.back().symbols) {
            h.chains_ending_in[symbol].push_back(i);
        }
    }
}

Highlighter compile(const Grammar& grammar) {
    Highlighter h;
    h.language = grammar.language();
    h.first_wins = grammar.first_wins;
    std::uint32_t error_offset = 0;
    TSQueryError error = TSQueryErrorNone;
    h.query.reset(ts_query_new(h.language, grammar.query.data(),
                               static_cast<std::uint32_t>(grammar.query.size()), &error_offset,
                               &error));
    if (!h.query) {
        return h;
    }
    const TSQuery* query = h.query.get();
    for (std::uint32_t id = 0; id < ts_query_capture_count(query); ++id) {
        h.classes.push_back(class_of(capture_name(query, id)));
    }
    const std::uint32_t patterns = ts_query_pattern_count(query);
    h.predicates.resize(patterns);
    h.searched.assign(patterns, 1);
    auto disable = [&](std::uint32_t pattern) {
        ts_query_disable_pattern(h.query.get(), pattern);
        h.searched[pattern] = 0;
    };
    for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
        if (!read_predicates(query, pattern, h.predicates[pattern])) {
            disable(pattern);
        }
    }
    // A pattern that names its tokens in no class only ever keeps a stretch
    // plain, by being the first to name it; the patterns that rank below every
    // other (`(identifier) @variable` first, where the last pattern wins) can
    // only win over patterns like them, and are left out of the search.
    auto names_a_class = [&](std::uint32_t pattern) {
        for (std::uint32_t id = 0; id < h.classes.size(); ++id) {
            if (h.classes[id] != Class::none &&
                ts_query_capture_quantifier_for_id(query, pattern, id) != TSQuantifierZero) {
                return true;
            }
        }
        return false;
    };
    for (std::uint32_t rank = 0; rank < patterns; ++rank) {
        const std::uint32_t pattern = h.first_wins ? patterns - 1 - rank : rank;
        if (names_a_class(pattern)) {
            break;
        }
        disable(pattern);
    }
    read_chains(grammar.query, h);
    return h;
}

std::optional<std::size_t> grammar_index(std::string_view language) {
    const std::string_view name = grammar_for(language);
    for (std::size_t i = 0; i < grammar_count; ++i) {
        if (grammars[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Each grammar's query is compiled on its first use and then only read, which
// the library allows from any number of threads. Null if the query does not
// compile against its grammar.
const Highlighter* highlighter(std::size_t grammar) {
    static std::array<std::once_flag, grammar_count> once;
    static std::array<Highlighter, grammar_count> compiled;
    std::call_once(once[grammar], [grammar] { compiled[grammar] = compile(grammars[grammar]); });
    return compiled[grammar].query ? &compiled[grammar] : nullptr;
}

std::string_view node_text(TSNode node, std::string_view code) {
    const std::uint32_t start = ts_node_start_byte(node);
    return code.substr(start, ts_node_end_byte(node) - start);
}

bool holds(const Predicate& p, const TSQueryMatch& match, std::string_view code) {
    std::string_view other;
    if (p.kind == Predicate::Kind::eq_capture) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index == p.other) {
                other = node_text(match.captures[i].node, code);
            }
        }
    }
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index != p.capture) {
            continue;
        }
        std::string_view text = node_text(match.captures[i].node, code);
        bool yes = false;
        switch (p.kind) {
        case Predicate::Kind::eq_text:
            yes = text == p.texts.front();
            break;
        case Predicate::Kind::eq_capture:
            yes = text == other;
            break;
        case Predicate::Kind::match:
            yes = p.simple ? p.simple->search(text)
                           : std::regex_search(text.begin(), text.end(), p.regex);
            break;
        case Predicate::Kind::any_of:
            yes = std::ranges::find(p.texts, text) != p.texts.end();
            break;
        }
        if (yes == p.negated) {
            return false;
        }
    }
    return true;
}

struct Token {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t pattern;
    Class cls;
};

struct OpenToken {
    std::uint32_t start;
    std::uint32_t end;
    Class cls;   // the span this token opened, none if it opened none
    Class shown; // the class its text is shown in
};

#endif

} // namespace

struct HighlightScratch::State {
#ifdef TARVIK_HIGHLIGHT_GRAMMARS
    std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser{ts_parser_new(),
                                                                  ts_parser_delete};
    std::unique_ptr<TSQueryCursor, decltype(&ts_query_cursor_delete)> cursor{
        ts_query_cursor_new(), ts_query_cursor_delete};
    std::vector<Token> tokens;
    std::vector<OpenToken> open;
    std::vector<std::uint32_t> runs;
    std::vector<std::pair<TSSymbol, TSFieldId>> path; // of the walk for chains
#endif
};

// Made on the first block in a known language, so that a thread that reads no code pays nothing.
HighlightScratch::HighlightScratch() = default;
HighlightScratch::~HighlightScratch() = default;

namespace {

#ifdef TARVIK_HIGHLIGHT_GRAMMARS

// Hostile input costs time out of proportion to its size in two places, both
// guarded for large blocks only: a smaller one costs little even at its worst,
// and its HTML never depends on how busy the machine is.
constexpr std::size_t large_block_bytes = 8192;

// The query engine looks, at each node, at the siblings after it up to the
// next named one, and at its ancestors: a tree deeper than any real program,
// or a long run of bare tokens (what error recovery makes of `((((`...), is
// left plain.
constexpr std::uint32_t deepest_tree = 500;
constexpr std::uint32_t longest_token_run = 500;

bool reasonable(TSNode root, std::vector<std::uint32_t>& runs) {
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    runs.assign(1, 0); // of unnamed nodes, one per level
    bool ok = true;
    while (ok) {
        if (ts_tree_cursor_goto_first_child(&cursor)) {
            runs.push_back(0);
        } else {
            while (ok && !ts_tree_cursor_goto_next_sibling(&cursor)) {
                runs.pop_back();
                ok = ts_tree_cursor_goto_parent(&cursor);
            }
            if (!ok) {
                ts_tree_cursor_delete(&cursor);
                return true;
            }
        }
        std::uint32_t& run = runs.back();
        run = ts_node_is_named(ts_tree_cursor_current_node(&cursor)) ? 0 : run + 1;
        ok = runs.size() <= deepest_tree && run <= longest_token_run;
    }
    ts_tree_cursor_delete(&cursor);
    return false;
}

// The parser's error recovery can take time quadratic in the length of text
// far from the language, and nothing it reports while it recovers grows with
// that cost (it reads the text no more often), so only the clock bounds it.
// Real code, whole or cut anywhere, parses at 1.5 us a byte or less on a quiet
// machine and 7 with twice as many busy threads as cores; the budget, 24 us a
// byte or more, leaves that far behind, so that the HTML of code depends on
// the machine only where the text is far from any language. No budget (0)
// below large blocks.
std::uint64_t parse_budget_micros(std::size_t bytes) {
    return bytes < large_block_bytes ? 0 : 250'000 + 20 * static_cast<std::uint64_t>(bytes);
}

// The parser keeps a node's count of children in 16 bits: an error node over
// 65535 tokens or so loses them, and deleting its tree then frees memory it
// does not own (every grammar crashes on 65535 bytes of `{`). A node has about
// as many children as tokens at most, the few empty ones it invents aside,
// so a block well below that is safe.
constexpr std::size_t parsed_below_bytes = 60 * 1024;

void add_tokens(const Highlighter& h, const TSQueryMatch& match, std::string_view code,
                std::vector<Token>& tokens) {
    const std::vector<Predicate>& predicates = h.predicates[match.pattern_index];
    if (!std::ranges::all_of(predicates,
                             [&](const Predicate& p) { return holds(p, match, code); })) {
        return;
    }
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        const TSNode node = match.captures[i].node;
        const std::uint32_t start = ts_node_start_byte(node);
        const std::uint32_t end = ts_node_end_byte(node);
        if (start < end) {
            tokens.push_back({start, end, match.pattern_index, h.classes[match.captures[i].index]});
        }
    }
}

// A tree deeper than this is left to the query engine. The engine keeps a
// bounded number of matches in progress, one for each chain begun in each
// node above, and past that bound drops some, which the walk would not.
constexpr std::size_t deepest_walk = 64;

// The matches of the chains, by a walk over every node; false, with no
// tokens, where the tree is deeper than the walk goes.
bool walk_chains(const Highlighter& h, TSNode root, std::string_view code,
                 HighlightScratch::State& scratch) {
    auto& path = scratch.path;
    path.clear();
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    bool ok = true;
    for (bool more = true; more && ok;) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const TSSymbol symbol = ts_node_symbol(node);
        path.emplace_back(symbol, ts_tree_cursor_current_field_id(&cursor));
        ok = path.size() <= deepest_walk;
        if (ok && symbol < h.chains_ending_in.size()) {
            for (std::uint32_t c : h.chains_ending_in[symbol]) {
                const Chain& chain = h.chains[c];
                const std::size_t n = chain.steps.size();
                bool matches = n <= path.size();
                for (std::size_t k = 0; matches && k < n; ++k) {
                    const Chain::Step& step = chain.steps[n - 1 - k];
                    const auto [s, field] = path[path.size() - 1 - k];
                    matches = std::ranges::find(step.symbols, s) != step.symbols.end() &&
                              (step.field == 0 || step.field == field);
                }
                if (matches) {
                    const TSQueryCapture capture{node, chain.capture};
                    const TSQueryMatch match{0, static_cast<std::uint16_t>(chain.pattern), 1,
                                             &capture};
                    add_tokens(h, match, code, scratch.tokens);
                }
            }
        }
        if (ts_tree_cursor_goto_first_child(&cursor)) {
            continue;
        }
        for (;;) {
            path.pop_back();
            if (ts_tree_cursor_goto_next_sibling(&cursor)) {
                break;
            }
            if (!ts_tree_cursor_goto_parent(&cursor)) {
                more = false;
                break;
            }
        }
    }
    ts_tree_cursor_delete(&cursor);
    if (!ok) {
        scratch.tokens.clear();
    }
    return ok;
}

// The captures of every match, outer tokens before the ones inside them and,
// for one stretch of text, the pattern that names it first.
void find_tokens(const Highlighter& h, TSNode root, std::string_view code,
                 HighlightScratch::State& scratch) {
    std::vector<Token>& tokens = scratch.tokens;
    tokens.clear();
    if (h.chains_ending_in.empty() || !walk_chains(h, root, code, scratch)) {
        TSQueryCursor* cursor = scratch.cursor.get();
        ts_query_cursor_exec(cursor, h.query.get(), root);
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) {
            add_tokens(h, match, code, tokens);
        }
    }
    std::ranges::sort(tokens, [first_wins = h.first_wins](const Token& a, const Token& b) {
        if (a.start != b.start) {
            return a.start < b.start;
        }
        if (a.end != b.end) {
            return a.end > b.end;
        }
        return first_wins ? a.pattern < b.pattern : a.pattern > b.pattern;
    });
}

void write_spans(std::string_view code, HighlightScratch::State& scratch, std::string& out) {
    std::vector<OpenToken>& open = scratch.open;
    open.clear();
    std::uint32_t at = 0;
    auto close_until = [&](std::uint32_t position) {
        while (!open.empty() && open.back().end <= position) {
            append_escaped(code.substr(at, open.back().end - at), out);
            at = open.back().end;
            if (open.back().cls != Class::none) {
                out += "</span>";
            }
            open.pop_back();
        }
    };
    for (const Token& t : scratch.tokens) {
        close_until(t.start);
        Class shown = open.empty() ? Class::none : open.back().shown;
        if (!open.empty() && (t.end > open.back().end ||
                              (t.start == open.back().start && t.end == open.back().end))) {
            continue; // the same text named again, or a token across another's end
        }
        append_escaped(code.substr(at, t.start - at), out);
        at = t.start;
        // A token inside one of its own class (a string's content) needs no span of its own.
        const Class cls = t.cls == shown ? Class::none : t.cls;
        out += span_starts[static_cast<std::size_t>(cls)];
        open.push_back({t.start, t.end, cls, cls == Class::none ? shown : cls});
    }
    close_until(std::numeric_limits<std::uint32_t>::max());
    append_escaped(code.substr(at), out);
}

bool highlight_tree(const Highlighter& h, std::string_view code, std::string& out,
                    HighlightScratch::State& scratch) {
    if (code.size() >= parsed_below_bytes) {
        return false;
    }
    TSParser* parser = scratch.parser.get();
    if (ts_parser_language(parser) != h.language && !ts_parser_set_language(parser, h.language)) {
        return false;
    }
    ts_parser_set_timeout_micros(parser, parse_budget_micros(code.size()));
    std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
        ts_parser_parse_string(parser, nullptr, code.data(),
                               static_cast<std::uint32_t>(code.size())),
        ts_tree_delete);
    if (!tree) {
        ts_parser_reset(parser); // else the next block would resume this one
        return false;
    }
    const TSNode root = ts_tree_root_node(tree.get());
    if (code.size() >= large_block_bytes && !reasonable(root, scratch.runs)) {
        return false;
    }
    find_tokens(h, root, code, scratch);
    write_spans(code, scratch, out);
    return true;
}

#endif

} // namespace

void highlight_code(std::string_view language, std::string_view code, std::string& out,
                    HighlightScratch& scratch) {
#ifdef TARVIK_HIGHLIGHT_GRAMMARS
    if (const auto grammar = grammar_index(language)) {
        const Highlighter* h = highlighter(*grammar);
        if (h && !scratch.state_) {
            scratch.state_ = std::make_unique<HighlightScratch::State>();
        }
        if (h && highlight_tree(*h, code, out, *scratch.state_)) {
            return;
        }
    }
#else
    (void)language;
    (void)scratch;
#endif
    append_escaped(code, out);
}

void highlight_code(std::string_view language, std::string_view code, std::string& out) {
    HighlightScratch scratch;
    highlight_code(language, code, out, scratch);
}

void prepare_highlighting(std::string_view language) {
#ifdef TARVIK_HIGHLIGHT_GRAMMARS
    static std::array<std::atomic<bool>, grammar_count> claimed{};
    if (const auto grammar = grammar_index(language);
        grammar && !claimed[*grammar].exchange(true, std::memory_order_relaxed)) {
        (void)highlighter(*grammar);
    }
#else
    (void)language;
#endif
}

bool highlights(std::string_view language) {
#ifdef TARVIK_HIGHLIGHT_GRAMMARS
    return grammar_index(language).has_value();
#else
    (void)language;
    return false;
#endif
}

} // namespace tarvik
