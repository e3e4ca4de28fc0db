/*
 * Builds the TarvikError values that the rest of the program returns. An error starts either as
 * bare text or, through converted, with a prefix for the source it came from; in_file can add the
 * file later.
 */
#include "site/error.hpp"

#include "site/messages.hpp"
#include "unicode/utf8.hpp"

namespace tarvik {
namespace {

std::string_view prefix(Source source) {
    switch (source) {
    case Source::Io:
        return messages::io_prefix;
    case Source::Walk:
        return messages::walk_prefix;
    case Source::StripPrefix:
        return messages::strip_prefix_prefix;
    case Source::Tolmi:
        return messages::tolmi_prefix;
    case Source::Copy:
        return messages::copy_prefix;
    case Source::Templating:
        return messages::templating_prefix;
    case Source::Vok:
        return messages::vok_prefix;
    case Source::Tuv:
        return messages::tuv_prefix;
    }
    // Reached only by a value outside the cases above; the message then has no prefix.
    return "";
}

} // namespace

// No separator is put between the two parts, so the prefix has to bring its own.
TarvikError converted(Source source, std::string_view text) {
    std::string message(prefix(source));
    message += text;
    return TarvikError{std::move(message)};
}

TarvikError in_file(TarvikError error, std::string path) {
    // The optional must hold a Location before its path is set; one already there keeps its other
    // fields.
    if (!error.location) {
        error.location.emplace();
    }
    error.location->path = std::move(path);
    return error;
}

TarvikError bare(std::string text) {
    return TarvikError{std::move(text)};
}

TarvikError out_of_memory() {
    return TarvikError{std::string(messages::out_of_memory)};
}

std::string os_error_text(const std::error_code& code) {
    return messages::os_error(code.message(), code.value());
}

TarvikError io_error(const std::error_code& code) {
    return converted(Source::Io, os_error_text(code));
}

// For display only: bytes that are not UTF-8 are replaced, so the result may no longer open the
// file.
std::string shown(std::string_view path) {
    return unicode::to_lossy(path);
}

} // namespace tarvik
