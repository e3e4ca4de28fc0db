/*
 * Goes through the arguments once, left to right, and returns at the first wrong one with those
 * before it kept. The result points into the caller's rules and argument text, so both must
 * outlive it.
 */
#include "companion_options.hpp"

#include <algorithm>

namespace tarvik::companion {

CommandLine split_command_line(std::span<const std::string_view> arguments,
                               std::span<const OptionRule> rules, bool double_dash_ends_options) {
    using Value = OptionRule::Value;
    using Kind = CommandLine::Wrong::Kind;
    CommandLine line;
    bool only_operands = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (only_operands || !argument.starts_with('-') || argument == "-") {
            line.arguments.push_back({nullptr, argument, argument});
            continue;
        }
        if (argument == "--" && double_dash_ends_options) {
            only_operands = true;
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // Only a "--" argument is split, at its first "=": "--port=80" gives "--port" and "80",
        // while "-h=1" is looked up whole. "--port=" still has a value, an empty one.
        if (std::size_t eq = argument.find('=');
            argument.starts_with("--") && eq != argument.npos) {
            name = argument.substr(0, eq);
            value = argument.substr(eq + 1);
        }
        auto rule = std::ranges::find_if(rules, [&](const OptionRule& r) {
            return name == r.name || (!r.alias.empty() && name == r.alias);
        });
        if (rule == rules.end() || (value && rule->value == Value::None) ||
            (!value && rule->value == Value::Joined)) {
            line.wrong = CommandLine::Wrong{Kind::UnknownOption, argument};
            return line;
        }
        if (!value && rule->value == Value::JoinedOrNext) {
            if (i + 1 == arguments.size()) {
                line.wrong = CommandLine::Wrong{Kind::MissingValue, name};
                return line;
            }
            // The next argument is taken whatever it looks like, even "--" or another option, and
            // the loop then skips it.
            value = arguments[++i];
        }
        // For "--port 80", `written` is just "--port".
        line.arguments.push_back({&*rule, value.value_or(std::string_view()), argument});
    }
    return line;
}

} // namespace tarvik::companion
