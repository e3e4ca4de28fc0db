/*
 * Builds the text of the errors users see. A component's failure gets its prefix in converted,
 * which io_error also goes through after os_error_text has described the code, while bare wraps a
 * finished text as it is.
 */
#include "error.hpp"

#include "unicode/utf8.hpp"

namespace tarvik {
namespace {

std::string_view prefix(Source source) {
    switch (source) {
    case Source::Io:
        return "I/O error: ";
    case Source::Walk:
        return "Walk error: ";
    case Source::StripPrefix:
        return "String prefix error: ";
    case Source::Tolmi:
        return "Tolmi error: ";
    case Source::Copy:
        return "Filesystem error: ";
    case Source::Templating:
        return "Templating error: ";
    case Source::Vok:
        return "VOK error: ";
    case Source::Tuv:
        return "Tuv error: ";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new kind has no case here.
    return "";
}

} // namespace

TarvikError converted(Source source, std::string_view text) {
    std::string message(prefix(source));
    message += text;
    return TarvikError{std::move(message)};
}

TarvikError bare(std::string text) { return TarvikError{std::move(text)}; }

std::string os_error_text(const std::error_code& code) {
    // On Linux, code 2 of the generic category gives "No such file or directory (os error 2)".
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

TarvikError io_error(const std::error_code& code) {
    return converted(Source::Io, os_error_text(code));
}

std::string shown(std::string_view path) { return unicode::to_lossy(path); }

std::string with_shown_path(std::string_view before, std::string_view path,
                            std::string_view after) {
    std::string text(before);
    text += shown(path);
    text += after;
    return text;
}

} // namespace tarvik
