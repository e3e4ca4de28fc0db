#pragma once

// What a project adds to the plain system, each by its name in the
// `extensions` list of config.vok. A project that names none is built
// exactly as one written before the list existed. This is the one place
// that says whether an extension is on.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvik {

struct ProjectConfig;

enum class Extension : std::uint8_t {
    markdown,   // `*.md` pages with a front matter
    includes,   // `call` names any layout under layouts/
    optional,   // a missing path is null in `if` and `for`
    formatters, // `{ path | escape }` and its kin
    listings,   // `for ... reversed first N`
    feeds,      // sitemap.xml and a feed per listed folder
    not_found,  // the page at /404/ also as 404.html
};

// In the order of the enumeration, as the list of known names shows them.
inline constexpr std::array<std::string_view, 7> extension_names = {
    "markdown", "includes", "optional", "formatters", "listings", "feeds", "not_found",
};

// The extension a name in the list stands for.
std::optional<Extension> extension_named(std::string_view name);

// Whether the configuration switches `extension` on.
bool extension_on(const ProjectConfig& config, Extension extension);

} // namespace tarvik
