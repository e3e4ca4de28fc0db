#pragma once

// Every text the command-line library reports, in one place. Inserted names
// and letters stand between double quotes; bytes that are not UTF-8 in them
// show as U+FFFD, as anywhere a user's text is shown.

#include "unicode/utf8.hpp"

#include <string>
#include <string_view>

namespace tuv::messages {

// `before`, the inserted text shown safely between double quotes, then
// `after`. Built by appending: GCC 12 warns falsely on a literal added to a
// string.
inline std::string quoting(std::string_view before, std::string_view inserted,
                           std::string_view after) {
    std::string s(before);
    s += '"';
    s += unicode::to_lossy(inserted);
    s += '"';
    s += after;
    return s;
}

// Parser
inline std::string no_argument_for_letter(std::string_view letter) {
    return quoting("Could not find argument for letter ", letter, "!");
}
inline constexpr std::string_view missing_data = "Unexpected end of token stream.";
inline std::string expected_data(std::string_view token) {
    return quoting("Expected data for argument ", token, "!");
}
inline std::string unrecognized(std::string_view token) {
    return quoting("Unrecognized argument: ", token, "");
}

// Application record
inline std::string already_declared(std::string_view name) {
    return quoting("The argument ", name, " has already been set.");
}
inline constexpr std::string_view nothing_declared = "No arguments set.";
inline std::string not_declared(std::string_view name) {
    return quoting("The argument ", name, " was not set.");
}
inline constexpr std::string_view already_parsed = "Arguments already parsed.";
inline constexpr std::string_view not_parsed_yet = "Arguments not parsed yet.";
inline std::string not_given(std::string_view name) {
    return quoting("The argument ", name, " was not parsed.");
}
inline constexpr std::string_view no_data = "Data could not be retrieved.";

// Usage text
inline constexpr std::string_view empty_name = "Could not get first letter.";
inline constexpr std::string_view no_entries = "Could not get longest message.";
inline std::string no_owner(std::string_view padded) {
    return quoting("Could not get argument for padded string ", padded, "!");
}

} // namespace tuv::messages
