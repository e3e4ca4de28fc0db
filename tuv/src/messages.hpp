#pragma once

// Every text the command-line library reports, in one place. Inserted names
// and letters stand between double quotes; bytes that are not UTF-8 in them
// show as U+FFFD, as anywhere a user's text is shown.

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

#include <string>
#include <string_view>

namespace tuv::messages {

// Parser
inline std::string no_argument_for_letter(std::string_view letter) {
    return unicode::framed("Could not find argument for letter \"", unicode::to_lossy(letter),
                           "\"!");
}
inline constexpr std::string_view missing_data = "Unexpected end of token stream.";
inline std::string expected_data(std::string_view token) {
    return unicode::framed("Expected data for argument \"", unicode::to_lossy(token), "\"!");
}
inline std::string unrecognized(std::string_view token) {
    return unicode::framed("Unrecognized argument: \"", unicode::to_lossy(token), "\"");
}

// Application record
inline std::string already_declared(std::string_view name) {
    return unicode::framed("The argument \"", unicode::to_lossy(name), "\" has already been set.");
}
inline constexpr std::string_view nothing_declared = "No arguments set.";
inline std::string not_declared(std::string_view name) {
    return unicode::framed("The argument \"", unicode::to_lossy(name), "\" was not set.");
}
inline constexpr std::string_view already_parsed = "Arguments already parsed.";
inline constexpr std::string_view not_parsed_yet = "Arguments not parsed yet.";
inline std::string not_given(std::string_view name) {
    return unicode::framed("The argument \"", unicode::to_lossy(name), "\" was not parsed.");
}
inline constexpr std::string_view no_data = "Data could not be retrieved.";

// Usage text
inline constexpr std::string_view empty_name = "Could not get first letter.";
inline constexpr std::string_view no_entries = "Could not get longest message.";
inline std::string no_owner(std::string_view padded) {
    return unicode::framed("Could not get argument for padded string \"", unicode::to_lossy(padded),
                           "\"!");
}

} // namespace tuv::messages
