/*
 * Registers the commands of the table with the argument parser, lets it parse the process
 * arguments and runs one command. Text to print comes back as the result and a failure as the
 * error, so nothing is written here.
 */
#include "driver.hpp"

#include "commands.hpp"
#include "messages.hpp"
#include "tuv/app.hpp"

#include <array>

namespace tarvik {
namespace {

struct Command {
    const char* name;
    bool takes_data;
    const char* description;
};

// Declaration order decides the usage text and which name a letter means.
constexpr std::array<Command, 5> command_table = {{
    {"build", true, "builds a Tarvik project"},
    {"test", true, "tests whether a Tarvik project can be built"},
    {"clean", true, "cleans a Tarvik project"},
    {"version", false, "displays version information"},
    {"help", false, "displays usage information"},
}};

} // namespace

Result<std::string> run(const std::vector<std::string>& process_arguments) {
    tuv::App app("Tarvik", TARVIK_VERSION);
    for (const Command& c : command_table) {
        if (auto added = app.add_argument(c.name, c.takes_data, c.description); !added) {
            return std::unexpected(from_error(added.error()));
        }
    }
    // Only the program's name, or nothing at all, was passed. The check also keeps the range below
    // valid for an empty list.
    if (process_arguments.size() < 2) {
        return std::unexpected(bare(std::string(program_messages::unrecognized)));
    }
    std::vector<std::string> arguments(process_arguments.begin() + 1, process_arguments.end());
    if (auto parsed = app.parse_args(arguments); !parsed) {
        return std::unexpected(from_error(parsed.error()));
    }

    // The order of these checks decides when several commands are set: with both clean and build,
    // the project is only cleaned.
    if (app.is_set("clean")) {
        return clean_command(app);
    }
    if (app.is_set("build")) {
        return build_command(app);
    }
    if (app.is_set("test")) {
        return test_command(app);
    }
    if (app.is_set("version")) {
        return app.version_text();
    }
    if (app.is_set("help")) {
        auto help = app.help_text();
        if (!help) {
            return std::unexpected(from_error(help.error()));
        }
        return *help;
    }
    return std::unexpected(bare(std::string(program_messages::unrecognized)));
}

} // namespace tarvik
