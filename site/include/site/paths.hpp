#pragma once

// The one rule by which the project path is combined with the names the
// configuration gives (output directory, copied entries, iterable content,
// "config.vok", "data", "layouts") and by which walks build entry paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The names a project is made of, and the file each page is written as.
inline constexpr std::string_view config_file = "config.vok";
inline constexpr std::string_view data_directory = "data";
inline constexpr std::string_view layouts_directory = "layouts";
inline constexpr std::string_view layout_extension = ".layout";
inline constexpr std::string_view document_extension = "etolmi";
inline constexpr std::string_view markdown_extension = "md";
inline constexpr std::string_view page_file = "index.html";

// `base` and `component` with one "/" between them, none when `base` is empty
// or already ends in "/". A component beginning with "/" is absolute and
// replaces `base` altogether.
std::string join_path(std::string_view base, std::string_view component);

// What `path` adds below `directory`, without the separators between them
// ("dist/a/b" below "dist" is "a/b", "dist" itself ""); nothing when `path`
// does not begin with `directory` followed by a separator or its end. Text
// only: as join_path makes paths, nothing is resolved.
std::optional<std::string_view> path_below(std::string_view path, std::string_view directory);

// `path` split into the components by which paths are compared: repeated and
// trailing separators vanish, and so does "." anywhere but at the start, so
// "site/" and "site" or "./site" and "./site/." name the same components. A
// leading "/" is a component of its own.
std::vector<std::string_view> path_components(std::string_view path);

// A path as errors and problems name it: what it adds below `project`, its
// components joined by single separators ("blog/post.etolmi" for
// "site/./blog//post.etolmi" in "site/"), "." for the project itself, and any
// path outside the project as given.
std::string project_relative(std::string_view path, std::string_view project);

// Byte order in which a separator sorts before every other byte: comparing
// whole paths this way equals comparing them component by component, which
// is the order of a walk that visits every directory's entries by name.
bool walks_before(std::string_view a, std::string_view b);

} // namespace tarvik
