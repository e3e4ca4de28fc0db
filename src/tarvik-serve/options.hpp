#pragma once

// The command line of tarvik-serve: [--port N] [--host ADDR]
// [--allowed-host NAME]... PROJECT.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::serve {

inline constexpr std::string_view usage =
    "Usage: tarvik-serve [--port N] [--host ADDR] PROJECT\n"
    "Builds the Tarvik project in PROJECT in memory, serves it over HTTP and\n"
    "rebuilds it on every save, reloading the open pages.\n"
    "  --port N     the port to listen on (default 8000, or the next free one;\n"
    "               0 lets the system choose)\n"
    "  --host ADDR  the address to listen on (default 127.0.0.1)\n"
    "  --allowed-host NAME\n"
    "               a name besides this machine's own that requests may give\n"
    "               (for a preview on a network you trust); may be repeated\n"
    "  --help       shows this text\n"
    "  --version    shows the version";

struct Options {
    std::string project;
    std::string host = "127.0.0.1";
    std::optional<int> port; // unset: 8000 or the next free port
    std::vector<std::string> allowed_hosts;
    bool help = false;
    bool version = false;
};

// The arguments after the program's name; a failure is the text to show
// above the usage.
std::expected<Options, std::string> parse_options(const std::vector<std::string>& arguments);

} // namespace tarvik::serve
