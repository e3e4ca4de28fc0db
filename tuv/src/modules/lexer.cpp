#include "tuv/lexer.hpp"

#include "unicode/utf8.hpp"

namespace tuv {

std::vector<ArgToken> tokenize_arguments(const std::vector<std::string>& arguments) {
    std::vector<ArgToken> tokens;
    for (const std::string& s : arguments) {
        if (s.empty() || s[0] != '-') {
            tokens.push_back({ArgTokenKind::Plain, s});
            continue;
        }
        if (s == "-") {
            continue;
        }
        if (s[1] == '-') {
            // Both dashes are single bytes, so the rest keeps its bytes as given.
            tokens.push_back({ArgTokenKind::Long, s.substr(2)});
            continue;
        }
        // Letters are characters; bytes that are not UTF-8 become U+FFFD letters.
        std::u32string letters = unicode::decode_lossy(std::string_view(s).substr(1));
        for (char32_t letter : letters) {
            std::string text;
            unicode::append_utf8(text, letter);
            tokens.push_back({ArgTokenKind::Short, std::move(text)});
        }
    }
    return tokens;
}

} // namespace tuv
