/*
 * Holds fixed texts as string_view constants and builds those that carry a value with inline
 * functions returning strings of their own. Texts for the terminal have no line end, since the
 * printing code adds it, while the refusals sent as answers bring their own. The start-up line is
 * put together from two of these functions, one supplying a note for the other.
 */
#pragma once

// The texts tarvik-serve prints of its own, in one place; the failures among
// them are explained on the guide's troubleshooting page. A project folder
// comes already quoted, an address as its url.

#include "unicode/text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::serve::messages {

// The command line
inline constexpr std::string_view no_project = "No project folder given.";
inline constexpr std::string_view two_projects = "Only one project can be served at a time.";
inline constexpr std::string_view empty_host = "The host must not be empty.";
// Takes the argument as it was written, not a parsed number, so that input such as "80a" can be
// quoted back.
inline std::string bad_port(std::string_view text) {
    return unicode::framed("The port must be a number from 0 to 65535, not \"", text, "\".");
}
inline std::string needs_value(std::string_view option) {
    return unicode::framed("The option \"", option, "\" needs a value.");
}
inline std::string unknown_option(std::string_view option) {
    return unicode::framed("Unknown option \"", option, "\".");
}

// Starting
inline constexpr std::string_view no_signalfd = "Cannot take Ctrl+C: signalfd failed.";
// Ends the start with status 1, as without the eventfd a stop could not wake the build loop.
inline constexpr std::string_view no_eventfd = "Cannot start the builds: eventfd failed.";
// Not fatal: the build loop then polls only for a stop.
inline constexpr std::string_view no_inotify =
    "Changes cannot be watched (inotify is not available); the site is served as it was built.";
// Shown once per run at most, though folders are scanned again later.
inline constexpr std::string_view watch_limit =
    "Not every folder can be watched: the system's limit of inotify watches is reached.";
inline std::string project_missing(std::string_view quoted_project) {
    return unicode::framed("The project folder ", quoted_project, " does not exist.");
}
// For a port the user asked for; without one, a range is tried and no_free_port reports the
// failure.
inline std::string address_taken(std::string_view url) {
    return unicode::framed("Cannot serve at ", url,
                           ": the address is taken or cannot be used here.");
}
// Both ends are included: 100 ports tried from 8000 read as "from 8000 to 8099".
inline std::string no_free_port(int first, int last, std::string_view host) {
    std::string s = unicode::framed("No free port from ", std::to_string(first), " to ");
    s += std::to_string(last);
    s += " on ";
    s += host;
    s += '.';
    return s;
}
// A fragment, not a sentence: it opens in lower case and ends in "; " because serving places it
// inside its parentheses.
inline std::string port_taken(int port) {
    return unicode::framed("port ", std::to_string(port), " is taken; ");
}
// `note` is port_taken's text or empty.
inline std::string serving(std::string_view quoted_project, std::string_view url,
                           std::string_view note) {
    // With port 8000 taken the line ends in "(port 8000 is taken; Ctrl+C to stop)", and with an
    // empty note in "(Ctrl+C to stop)".
    std::string s = unicode::framed("Serving ", quoted_project, " at ");
    s += url;
    s += " (";
    s += note;
    s += "Ctrl+C to stop)";
    return s;
}

// Answers
inline std::string foreign_host(std::string_view host) {
    std::string s = unicode::framed(
        "Refused: this preview answers only to this machine's own names (localhost, 127.0.0.1, "
        "[::1] and the address it listens on), and \"",
        host, "\" is not one of them. ");
    s += "To preview under another name on a network you trust, start tarvik-serve with "
         "--allowed-host NAME.\n";
    return s;
}
inline std::string not_a_read(std::string_view method) {
    return unicode::framed("Refused: the preview only answers GET and HEAD, not \"", method,
                           "\".\n");
}
inline constexpr std::string_view no_such_range =
    "Refused: the range asked for lies outside the file.\n";
inline constexpr std::string_view head_too_large =
    "Refused: the request's head is longer than the preview reads.\n";
inline constexpr std::string_view body_too_large =
    "Refused: the request's body is longer than the preview reads.\n";
inline constexpr std::string_view not_http = "Refused: the request is not one the preview reads.\n";
inline constexpr std::string_view too_many_connections =
    "Refused: the preview has too many connections open; try again in a moment.\n";

// Rebuilding
inline std::string rebuilt(std::size_t pages, long long milliseconds) {
    // The count is of the whole site's pages, not just the changed ones. Only 1 takes the
    // singular, so 0 gives "0 pages".
    std::string s =
        unicode::framed("Rebuilt ", std::to_string(pages), pages == 1 ? " page in " : " pages in ");
    s += std::to_string(milliseconds);
    s += " ms.";
    return s;
}
// Printed when a rebuild falls due and the folder is still missing, so a quick rename over it
// stays silent.
inline std::string project_gone(std::string_view quoted_project) {
    return unicode::framed("The project folder ", quoted_project,
                           " is gone; waiting for it to come back.");
}

} // namespace tarvik::serve::messages
