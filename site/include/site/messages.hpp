#pragma once

// Every text the site build reports, in one place. Users match on these, so
// spelling, capitals and quoting stay exactly as they are. A path inside a
// message is shown with bytes that are not UTF-8 replaced by U+FFFD, except
// in the copier's texts, which leave out a path that is not UTF-8.

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::messages {

// Prefixes of a component's failure, one per kind of Source (error.hpp).
inline constexpr std::string_view io_prefix = "I/O error: ";
inline constexpr std::string_view walk_prefix = "Walk error: ";
inline constexpr std::string_view strip_prefix_prefix = "String prefix error: ";
inline constexpr std::string_view tolmi_prefix = "Tolmi error: ";
inline constexpr std::string_view copy_prefix = "Filesystem error: ";
inline constexpr std::string_view templating_prefix = "Templating error: ";
inline constexpr std::string_view vok_prefix = "VOK error: ";
inline constexpr std::string_view tuv_prefix = "Tuv error: ";

// Short enough to be held without allocating, so it can still be made and
// printed when no memory is left.
inline constexpr std::string_view out_of_memory = "Out of memory.";

// The system's description of an error number.
inline std::string os_error(std::string_view description, int number) {
    std::string s(description);
    s += " (os error ";
    s += std::to_string(number);
    s += ')';
    return s;
}

// Files
inline constexpr std::string_view nul_in_name = "file name contained an unexpected NUL byte";
inline constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view short_write = "failed to write whole buffer";

// Files that are refused: only regular files are read, and below the output
// directory nothing is written through a link.
inline std::string read_refused(std::string_view path) {
    return unicode::framed("Refusing to read \"", unicode::to_lossy(path),
                           "\": it is not a regular file.");
}
inline std::string write_refused(std::string_view path) {
    return unicode::framed("Refusing to write \"", unicode::to_lossy(path),
                           "\": it is not a regular file.");
}
inline std::string written_through_link(std::string_view path) {
    return unicode::framed("Refusing to write through \"", unicode::to_lossy(path),
                           "\": it is a symbolic link.");
}
inline std::string outside_output(std::string_view path) {
    return unicode::framed("Refusing to write \"", unicode::to_lossy(path),
                           "\": it is not inside the output directory.");
}

// Walks
inline std::string walk_failed(std::string_view path, std::string_view description) {
    std::string s = unicode::framed("IO error for operation on ", unicode::to_lossy(path), ": ");
    s += description;
    return s;
}

// Copier. A path appears only when it is valid UTF-8; otherwise the message
// goes without it.
inline constexpr std::string_view invalid_path = "Invalid path";
inline constexpr std::string_view invalid_file_name = "Invalid file name";
inline constexpr std::string_view invalid_folder_from = "Invalid folder from";
inline constexpr std::string_view other_io_kind =
    "Io error. Look inside err_kind for more details.";
inline std::string with_valid_path(std::string_view before, std::string_view path,
                                   std::string_view after, std::string_view without_path) {
    if (!unicode::is_valid(path)) {
        return std::string(without_path);
    }
    return unicode::framed(before, path, after);
}
inline std::string source_missing(std::string_view s) {
    return with_valid_path("Path \"", s, "\" does not exist or you don't have access!",
                           "Path does not exist or you don't have access!");
}
inline std::string source_not_file(std::string_view s) {
    return with_valid_path("Path \"", s, "\" is not a file!", "Path is not a file!");
}
inline std::string folder_missing(std::string_view f) {
    return with_valid_path("Path \"", f, "\" does not exist or you don't have access!",
                           "Path does not exist Or you don't have access!");
}
inline std::string folder_not_directory(std::string_view f) {
    return with_valid_path("Path \"", f, "\" is not a directory!", "Path is not a directory!");
}
// A destination that is not UTF-8 can only come from the project path or the
// output directory; it is shown lossy rather than dropped.
inline std::string destination_exists(std::string_view d) {
    return unicode::framed("Path \"", unicode::to_lossy(d), "\" exists");
}
inline std::string link_loop(std::string_view path) {
    return unicode::framed("Symbolic link loop at \"", unicode::to_lossy(path), "\"");
}
inline std::string copy_too_large(std::string_view entry, std::size_t limit) {
    std::string s =
        unicode::framed("Copying \"", unicode::to_lossy(entry), "\" reaches more than ");
    s += std::to_string(limit);
    s += " files and folders through its links";
    return s;
}
inline std::string copy_folder_repeated(std::string_view entry, std::string_view folder,
                                        std::size_t limit) {
    std::string s = unicode::framed("Copying \"", unicode::to_lossy(entry), "\" reaches \"");
    s += unicode::to_lossy(folder);
    s += "\" more than ";
    s += std::to_string(limit);
    s += " times through links";
    return s;
}

// tarvik-check's help under the build's own failure on an output directory
// whose files, left by an earlier build, the copier will not overwrite.
inline std::string left_by_earlier_build(std::string_view output, std::string_view project) {
    std::string s = unicode::framed("the output directory \"", unicode::to_lossy(output),
                                    "\" holds an earlier build, which `tarvik build` will "
                                    "refuse; `tarvik clean ");
    s += unicode::to_lossy(project);
    s += "` clears it";
    return s;
}

// A gathering or a copy stopped on request, before its end.
inline constexpr std::string_view cancelled = "The build was cancelled.";

// Documents and their places in the site
inline constexpr std::string_view no_stem = "Could not get file stem.";
inline constexpr std::string_view no_parent = "Could not get parent dir.";
inline constexpr std::string_view prefix_not_found = "prefix not found";
inline std::string dot_stem(std::string_view path, std::string_view stem) {
    std::string s = unicode::framed("The page \"", unicode::to_lossy(path),
                                    "\" cannot be placed: its name without the extension is \"");
    s += stem;
    s += "\".";
    return s;
}
inline std::string no_extension(std::string_view path) {
    return unicode::framed("Could not get extension (the name has none) for path \"",
                           unicode::to_lossy(path), "\"!");
}
inline std::string extension_not_text(std::string_view path) {
    return unicode::framed("Could not get extension for path \"", unicode::to_lossy(path), "\"!");
}

// Markdown pages
inline constexpr std::string_view markdown_not_built =
    "This build of Tarvik reads no Markdown: it was built without the md4c library.";
inline std::string same_place(std::string_view first, std::string_view second) {
    std::string s = unicode::framed("The pages \"", unicode::to_lossy(first), "\" and \"");
    s += unicode::framed("", unicode::to_lossy(second), "\" would be the same page.");
    return s;
}

// tarvik-check
inline std::string markdown_off(std::string_view page) {
    return unicode::framed("the Markdown page ", unicode::to_lossy(page),
                           " is left out: the markdown extension is off");
}
inline constexpr std::string_view markdown_off_help =
    "add \"markdown\" to the \"extensions\" list of config.vok to build it";
// Data files
inline constexpr std::string_view empty_data = "The \"data\" directory cannot be empty.";
inline constexpr std::string_view stem_not_text = "Could not parse OS string.";

// Writing
inline std::string not_processable(std::string_view path) {
    return unicode::framed("The following path could not be processed: \"", unicode::to_lossy(path),
                           "\"!");
}

// Extensions
template <class Names> std::string unknown_extension(std::string_view name, const Names& known) {
    std::string s = unicode::framed("Unknown extension \"", unicode::to_lossy(name),
                                    "\" in config.vok. The known extensions are: ");
    for (std::string_view each : known) {
        s += each;
        s += each == known.back() ? "." : ", ";
    }
    return s;
}

// Feeds and the sitemap
inline constexpr std::string_view base_url_missing =
    "The extension \"feeds\" needs the key \"base_url\" in config.vok: the address the site is "
    "served from, such as \"https://example.org/\".";
inline std::string base_url_malformed(std::string_view url) {
    return unicode::framed(
        "The key \"base_url\" in config.vok must be an absolute address ending in "
        "\"/\", such as \"https://example.org/\", not \"",
        unicode::to_lossy(url), "\".");
}
inline std::string feed_entry_undated(std::string_view url, std::string_view folder) {
    std::string s = unicode::framed("The page \"", url, "\" in the feed of \"");
    s += unicode::to_lossy(folder);
    s += "\" has no date: give it a \"date\" key in its user_config, such as \"2026-12-01\", "
         "or begin its file name with the date.";
    return s;
}
inline std::string feed_entry_bad_date(std::string_view url, std::string_view date) {
    std::string s = unicode::framed("The page \"", url, "\" has the date \"");
    s += date;
    s += "\", which is no date written as YYYY-MM-DD, such as \"2026-12-01\".";
    return s;
}

// Clean
inline std::string output_missing(std::string_view output) {
    return unicode::framed("The path \"", unicode::to_lossy(output), "\" does not exist.");
}
inline std::string clean_refused(std::string_view output) {
    return unicode::framed("Refusing to clean \"", unicode::to_lossy(output),
                           "\": it is the project directory or contains it.");
}

// tarvik-check's report beyond the build's own messages: the pages a problem
// is met on, a warning the build does not give, and help where the fix is
// certain.
inline std::string other_pages(std::size_t count) {
    return unicode::framed(" and ", std::to_string(count),
                           count == 1 ? " other page" : " other pages");
}
inline constexpr std::string_view heading_after_text =
    "\"<3\" after text starts a heading there, which takes the rest of the line";
inline constexpr std::string_view heading_after_text_help = "write &lt;3 to show \"<3\" itself";
inline std::string markup_help(char marker, std::string_view entity) {
    std::string s = "\"";
    s += marker;
    s += "\" is Tolmi markup; write ";
    s += entity;
    s += " to show it as text";
    return s;
}
inline constexpr std::string_view byte_order_mark_help =
    "the file begins with a byte-order mark (U+FEFF); save it as UTF-8 without one";
inline std::string layout_looked_for(std::string_view path) {
    return unicode::framed("the layout is looked for at ", unicode::to_lossy(path));
}

} // namespace tarvik::messages
