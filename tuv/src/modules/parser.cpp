/*
 * Walks the tokens with one index and matches them against the declarations. A letter is first
 * resolved to the full name, after which letters, long names and plain words share the same
 * handling. A flag uses up one token, an argument with data two. The first mismatch returns an
 * Error, and the entries collected so far are dropped.
 */
#include "tuv/parser.hpp"

#include "../messages.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>

namespace tuv {
namespace {

// Decodes the same lossy way as the tokenizer, so a declared name and a letter token compare equal
// for multi-byte characters too.
std::string first_character(const std::string& name) {
    std::u32string chars = unicode::decode_lossy(name);
    std::string out;
    if (!chars.empty()) {
        unicode::append_utf8(out, chars.front());
    }
    return out;
}

bool name_exists(const std::vector<Argument>& declared, const std::string& name) {
    return std::ranges::any_of(declared, [&](const Argument& a) { return a.name == name; });
}

bool name_takes_data(const std::vector<Argument>& declared, const std::string& name) {
    return std::ranges::any_of(declared,
                               [&](const Argument& a) { return a.name == name && a.takes_data; });
}

} // namespace

std::expected<std::vector<ParsedArgument>, Error>
parse_arguments(const std::vector<ArgToken>& tokens, const std::vector<Argument>& declared) {
    std::vector<ParsedArgument> parsed;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const ArgToken& token = tokens[i];
        std::string name;
        if (token.kind == ArgTokenKind::Short) {
            std::vector<const Argument*> matches;
            for (const Argument& a : declared) {
                if (!a.name.empty() && first_character(a.name) == token.text) {
                    matches.push_back(&a);
                }
            }
            // No match and several matches are refused alike: with "alpha" and "apple" declared,
            // "-a" picks neither.
            if (matches.size() != 1) {
                return std::unexpected(Error{messages::no_argument_for_letter(token.text)});
            }
            name = matches.front()->name;
        } else {
            name = token.text;
        }

        if (name_takes_data(declared, name)) {
            // The index is below the size here, so this is true exactly for the last token, and
            // the read of the next one stays in range.
            if (i + 1 == tokens.size()) {
                return std::unexpected(Error{std::string(messages::missing_data)});
            }
            const ArgToken& data = tokens[i + 1];
            // A declared name never serves as data: "build test" fails if "test" is declared,
            // while "build ./test" passes. The message quotes the token as typed, which is just
            // the letter for "-b".
            if (data.kind != ArgTokenKind::Plain || name_exists(declared, data.text)) {
                return std::unexpected(Error{messages::expected_data(token.text)});
            }
            parsed.push_back({std::move(name), data.text});
            i += 2;
        } else if (name_exists(declared, name)) {
            parsed.push_back({std::move(name), std::nullopt});
            i += 1;
        } else {
            return std::unexpected(Error{messages::unrecognized(token.text)});
        }
    }
    return parsed;
}

} // namespace tuv
