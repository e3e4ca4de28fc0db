/*
 * Turns the program's arguments into an Options value, or into a text saying why they cannot be
 * used. parse_options gives a rule table to companion::split_command_line, then walks the sorted
 * arguments in order, with port_number checking the port on the way. The first bad value ends the
 * walk; what the splitter itself found wrong is reported only after it, and a missing project
 * last.
 */
#include "options.hpp"

#include "companion_options.hpp"
#include "messages.hpp"

#include <array>
#include <charconv>
#include <string_view>

namespace tarvik::serve {
namespace {

constexpr int highest_port = 65535;

// from_chars takes no leading space or plus sign, and the whole text must be used up: "80x" stops
// at the x and is refused. "-1" parses but falls below 0, "70000" lies above the highest port, and
// "0" passes.
std::expected<int, std::string> port_number(std::string_view text) {
    int port = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size() || port < 0 ||
        port > highest_port) {
        return std::unexpected(messages::bad_port(text));
    }
    return port;
}

} // namespace

std::expected<Options, std::string> parse_options(const std::vector<std::string>& arguments) {
    using companion::OptionRule;
    static constexpr std::array rules{
        OptionRule{"--help", "-h"},
        OptionRule{"--version"},
        OptionRule{"--port", {}, OptionRule::Value::JoinedOrNext},
        OptionRule{"--host", {}, OptionRule::Value::JoinedOrNext},
        OptionRule{"--allowed-host", {}, OptionRule::Value::JoinedOrNext},
    };
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    const auto line = companion::split_command_line(views, rules, false);
    Options options;
    bool have_project = false;
    for (const companion::Argument& argument : line.arguments) {
        if (argument.option == nullptr) {
            if (have_project) {
                return std::unexpected(std::string(messages::two_projects));
            }
            options.project = argument.value;
            have_project = true;
        } else if (argument.option->name == "--help") {
            options.help = true;
        } else if (argument.option->name == "--version") {
            options.version = true;
        } else if (argument.option->name == "--host" || argument.option->name == "--allowed-host") {
            if (argument.value.empty()) {
                return std::unexpected(std::string(messages::empty_host));
            }
            if (argument.option->name == "--host") {
                options.host = argument.value;
            } else {
                options.allowed_hosts.emplace_back(argument.value);
            }
        } else {
            // Only --port is left here, so a rule added to the table needs a branch of its own
            // above, or its value is read as a port.
            auto port = port_number(argument.value);
            if (!port) {
                return std::unexpected(port.error());
            }
            options.port = *port;
        }
    }
    if (line.wrong) {
        return std::unexpected(line.wrong->kind == companion::CommandLine::Wrong::Kind::MissingValue
                                   ? messages::needs_value(line.wrong->argument)
                                   : messages::unknown_option(line.wrong->argument));
    }
    // --help and --version stand without a project, but do not excuse an error found above.
    if (!have_project && !options.help && !options.version) {
        return std::unexpected(std::string(messages::no_project));
    }
    return options;
}

} // namespace tarvik::serve
