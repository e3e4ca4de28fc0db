#include "options.hpp"

#include "messages.hpp"

#include <charconv>

namespace tarvik::serve {
namespace {

constexpr int highest_port = 65535;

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
    Options options;
    bool have_project = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string> value;
        if (auto eq = name.find('='); argument.starts_with("--") && eq != std::string::npos) {
            value = argument.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "--port" || name == "--host" || name == "--allowed-host") {
            if (!value) {
                if (i + 1 == arguments.size()) {
                    return std::unexpected(messages::needs_value(name));
                }
                value = arguments[++i];
            }
            if (name == "--host" || name == "--allowed-host") {
                if (value->empty()) {
                    return std::unexpected(std::string(messages::empty_host));
                }
                if (name == "--host") {
                    options.host = *value;
                } else {
                    options.allowed_hosts.push_back(*value);
                }
            } else {
                auto port = port_number(*value);
                if (!port) {
                    return std::unexpected(port.error());
                }
                options.port = *port;
            }
            continue;
        }
        if (argument.starts_with("-") && argument != "-") {
            return std::unexpected(messages::unknown_option(argument));
        }
        if (have_project) {
            return std::unexpected(std::string(messages::two_projects));
        }
        options.project = argument;
        have_project = true;
    }
    if (!have_project && !options.help && !options.version) {
        return std::unexpected(std::string(messages::no_project));
    }
    return options;
}

} // namespace tarvik::serve
