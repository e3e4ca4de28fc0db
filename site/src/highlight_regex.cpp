/*
 * Turns simple patterns into a list of atoms, each a set of byte values with two flags, and
 * searches text with them by backtracking. compile() reads the pattern once from left to right and
 * gives nothing as soon as it meets syntax it does not cover, so a caller never gets a half-read
 * expression. search() tries the start positions in turn and hands each to match_from(), which
 * recurses one atom at a time.
 */
#include "highlight_regex.hpp"

#include <algorithm>

namespace tarvik {

namespace {

// The characters of an escape, `\d` or `\.`, as ECMAScript reads them; false
// for one that is not a class or a mark standing for itself.
bool add_escape(char c, std::bitset<256>& chars) {
    auto add_range = [&](char from, char to) {
        for (int i = from; i <= to; ++i) {
            chars.set(static_cast<unsigned char>(i));
        }
    };
    switch (c) {
    case 'd':
        add_range('0', '9');
        return true;
    case 'w':
        add_range('0', '9');
        add_range('A', 'Z');
        add_range('a', 'z');
        chars.set('_');
        return true;
    case 's':
        for (char space : std::string_view(" \t\n\v\f\r")) {
            chars.set(static_cast<unsigned char>(space));
        }
        return true;
    default:
        // The class letters are handled above, so any other letter or digit is refused: `\b`, `\D`
        // or the back reference `\1` does not stand for itself.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
        chars.set(static_cast<unsigned char>(c));
        return true;
    }
}

} // namespace

std::optional<SimpleRegex> SimpleRegex::compile(std::string_view pattern) {
    SimpleRegex r;
    r.at_start_ = pattern.starts_with('^');
    std::size_t i = r.at_start_ ? 1 : 0;
    while (i < pattern.size()) {
        const char c = pattern[i++];
        if (c == '$' && i == pattern.size()) {
            r.at_end_ = true;
            break;
        }
        Atom atom;
        if (c == '[') {
            if (i < pattern.size() && (pattern[i] == '^' || pattern[i] == ']')) {
                return std::nullopt;
            }
            // ASCII only, and no range next to an escape: beyond that the
            // engines differ, and std::regex decides.
            auto plain = [](char b) {
                return b != '\\' && b != '[' && b != '\0' && static_cast<unsigned char>(b) < 0x80;
            };
            // A `-` right before the `]` is no range: `[a-]` holds the two characters `a` and `-`.
            auto range_follows = [&] {
                return i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']';
            };
            while (i < pattern.size() && pattern[i] != ']') {
                const char from = pattern[i++];
                if (from == '\\') {
                    if (i == pattern.size() || !add_escape(pattern[i++], atom.chars) ||
                        range_follows()) {
                        return std::nullopt;
                    }
                    continue;
                }
                char to = from;
                if (range_follows()) {
                    to = pattern[i + 1];
                    i += 2;
                }
                if (!plain(from) || !plain(to) || to < from) {
                    return std::nullopt;
                }
                for (int b = from; b <= to; ++b) {
                    atom.chars.set(static_cast<std::size_t>(b));
                }
            }
            // The loop above also stops at the end of the pattern, which means that the class was
            // never closed.
            if (i++ == pattern.size()) {
                return std::nullopt;
            }
        } else if (c == '\\') {
            if (i == pattern.size() || !add_escape(pattern[i++], atom.chars)) {
                return std::nullopt;
            }
        } else if (std::string_view("^$.|()[]{}*+?").contains(c)) {
            return std::nullopt;
        } else {
            atom.chars.set(static_cast<unsigned char>(c));
        }
        if (i < pattern.size() && (pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '?')) {
            // `*` sets both flags, `+` only `repeated` and `?` only `optional`.
            atom.optional = pattern[i] != '+';
            atom.repeated = pattern[i] != '?';
            // A second mark would make the first one lazy, as in `a+?`, or is not valid at all.
            if (++i < pattern.size() && (pattern[i] == '?' || pattern[i] == '{' ||
                                         pattern[i] == '*' || pattern[i] == '+')) {
                return std::nullopt;
            }
        }
        r.atoms_.push_back(atom);
    }
    return r;
}

// `at` must not be past the end of `text`, or the subtraction below would wrap.
bool SimpleRegex::match_from(std::size_t atom, std::string_view text, std::size_t at) const {
    if (atom == atoms_.size()) {
        return !at_end_ || at == text.size();
    }
    const Atom& a = atoms_[atom];
    const std::size_t most =
        a.repeated ? text.size() - at : std::min<std::size_t>(1, text.size() - at);
    std::size_t n = 0;
    while (n < most && a.chars[static_cast<unsigned char>(text[at + n])]) {
        ++n;
    }
    // Greedy, giving back one at a time, as a backtracking engine does.
    for (std::size_t taken = n + 1; taken-- > (a.optional ? 0 : 1);) {
        if (match_from(atom + 1, text, at + taken)) {
            return true;
        }
    }
    return false;
}

bool SimpleRegex::search(std::string_view text) const {
    // The end of the text is tried too, so that `$` or `a*` matches an empty text.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (match_from(0, text, at)) {
            return true;
        }
        if (at_start_) {
            break;
        }
    }
    return false;
}

} // namespace tarvik
