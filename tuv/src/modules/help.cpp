/*
 * Builds the version line and the aligned usage text. help_text first turns each declaration into
 * an entry and measures it, then orders the entries, and only then pads them, since the width
 * comes from the longest one. The description is not carried along but found again by searching
 * the padded entry for a declared name. Any failure returns an Error and no partial text.
 */
#include "tuv/help.hpp"

#include "../messages.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>

namespace tuv {

std::string version_text(const std::string& app_name, const std::string& app_version) {
    return app_name + " v." + app_version;
}

std::expected<std::string, Error> help_text(const std::vector<Argument>& arguments) {
    // Entries are measured in characters throughout (ordering, width and
    // padding alike), so no entry is ever cut, whatever its script.
    struct Entry {
        std::string text;
        std::size_t length;
    };
    std::vector<Entry> entries;
    for (const Argument& a : arguments) {
        std::u32string name = unicode::decode_lossy(a.name);
        if (name.empty()) {
            return std::unexpected(Error{std::string(messages::empty_name)});
        }
        std::string text = "-";
        unicode::append_utf8(text, name.front());
        // "build" with data gives "-b --build build DATA", 21 characters.
        text += " --" + a.name + " " + a.name;
        if (a.takes_data) {
            text += " DATA";
        }
        std::size_t length = unicode::decode_lossy(text).size();
        entries.push_back({std::move(text), length});
    }
    // Reversing a stable ascending sort puts entries of equal length in the opposite of their
    // declared order: "clean" comes before "build" although it was declared later.
    std::ranges::stable_sort(entries, {}, &Entry::length);
    std::ranges::reverse(entries);
    // Has to come before front(), which needs at least one entry.
    if (entries.empty()) {
        return std::unexpected(Error{std::string(messages::no_entries)});
    }
    const std::size_t width = entries.front().length;

    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The first entry is the longest, so this subtraction cannot go below zero.
        std::string padded = entries[i].text + std::string(width - entries[i].length, ' ');
        auto owner = std::ranges::find_if(arguments, [&](const Argument& a) {
            return padded.find("--" + a.name) != std::string::npos;
        });
        if (owner == arguments.end()) {
            return std::unexpected(Error{messages::no_owner(padded)});
        }
        if (i > 0) {
            out += '\n';
        }
        out += padded + "  " + owner->description;
    }
    return out;
}

} // namespace tuv
