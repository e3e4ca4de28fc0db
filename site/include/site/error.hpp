#pragma once

// TarvikError: the one error value through which every failure reaches the
// user. It is made once, by a prefix conversion of a component's failure or
// from a bare text, and travels up to main unchanged. Beside the text it says,
// as data, in which file of the project the failure is and where in its text,
// for tools that point at it; the text never depends on that data.

#include "layout_engine/error.hpp"
#include "tolmi/error.hpp"
#include "unicode/position.hpp"
#include "vok/error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace tarvik {

// A place in a file the build read: the file's path relative to the project
// ("blog/post.etolmi"; a file outside the project as the build names it,
// bytes as the file system gives them), and where in its text, when the
// failure has a point there.
struct Location {
    std::string path;
    std::optional<unicode::Position> position;
    // In a content document: the part the failure is in (its front matter,
    // its body, or the document as a whole); the position counts in the
    // whole document all the same.
    std::optional<tolmi::Part> part = std::nullopt;
    friend bool operator==(const Location&, const Location&) = default;
};

struct TarvikError {
    std::string message;
    // The file the failure is in, when it is in one.
    std::optional<Location> location = std::nullopt;
    // For a page that failed in its layout (the location then being the
    // layout): the page's content document, relative to the project.
    std::optional<std::string> page = std::nullopt;
    // Two errors are equal when they say the same.
    friend bool operator==(const TarvikError& a, const TarvikError& b) {
        return a.message == b.message;
    }
};

template <typename T> using Result = std::expected<T, TarvikError>;

// The kinds of component failure, each with its prefix written once in messages.hpp.
enum class Source {
    Io,          // "I/O error: "
    Walk,        // "Walk error: "
    StripPrefix, // "String prefix error: "
    Tolmi,       // "Tolmi error: "
    Copy,        // "Filesystem error: "
    Templating,  // "Templating error: "
    Vok,         // "VOK error: "
    Tuv,         // "Tuv error: "
};

TarvikError converted(Source source, std::string_view text);

// A text composed in full by the part that raises it.
TarvikError bare(std::string text);

// What a build that runs out of memory reports, on whichever thread it ran
// out (messages::out_of_memory).
TarvikError out_of_memory();

// The system's description of an error number: "<text> (os error <n>)".
std::string os_error_text(const std::error_code& code);

// "I/O error: " and the system's description.
TarvikError io_error(const std::error_code& code);

// The error placed in the file at `path` (relative to the project); where
// in the file it already stands is kept.
TarvikError in_file(TarvikError error, std::string path);

inline TarvikError from_error(const vok::Error& e) {
    return converted(Source::Vok, e.message);
}
inline TarvikError from_error(const tolmi::Error& e) {
    return converted(Source::Tolmi, e.message);
}
inline TarvikError from_error(const layout::Error& e) {
    return converted(Source::Templating, e.message);
}

// A library's failure on the text of the file at `path` (relative to the
// project), located there.
template <class LibraryError> TarvikError from_error(const LibraryError& e, std::string path) {
    TarvikError error = from_error(e);
    error.location = Location{std::move(path), e.position};
    if constexpr (std::is_same_v<LibraryError, tolmi::Error>) {
        error.location->part = e.part;
    }
    return error;
}

// A path as shown inside messages: bytes that are not UTF-8 become U+FFFD.
std::string shown(std::string_view path);

} // namespace tarvik
