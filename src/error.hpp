#pragma once

// TarvikError: the one error value through which every failure reaches the
// user. It is made once, by a prefix conversion of a component's failure or
// from a bare text, and travels up to main unchanged.

#include "layout_engine/error.hpp"
#include "tolmi/error.hpp"
#include "tuv/error.hpp"
#include "vok/error.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvik {

struct TarvikError {
    std::string message;
    friend bool operator==(const TarvikError&, const TarvikError&) = default;
};

template <typename T>
using Result = std::expected<T, TarvikError>;

// The kinds of component failure, each with its prefix written once in error.cpp.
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

// The system's description of an error number: "<text> (os error <n>)".
std::string os_error_text(const std::error_code& code);

// "I/O error: " and the system's description.
TarvikError io_error(const std::error_code& code);

inline TarvikError from_error(const tuv::Error& e) { return converted(Source::Tuv, e.message); }
inline TarvikError from_error(const vok::Error& e) { return converted(Source::Vok, e.message); }
inline TarvikError from_error(const tolmi::Error& e) { return converted(Source::Tolmi, e.message); }
inline TarvikError from_error(const layout::Error& e) {
    return converted(Source::Templating, e.message);
}

// A path as shown inside messages: bytes that are not UTF-8 become U+FFFD.
std::string shown(std::string_view path);

// `before`, the path as shown, then `after`: how every message names a path.
std::string with_shown_path(std::string_view before, std::string_view path,
                            std::string_view after);

} // namespace tarvik
