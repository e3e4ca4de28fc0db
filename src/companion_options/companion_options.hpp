#pragma once

// The command line of a companion program, split into its options and
// operands by the rules the program gives: "--name" or an alias ("-h"),
// "--name=value", or "--name value" for an option that takes a value.
// Nothing here is shown to the user: the program says what each argument
// means and words what is wrong, so that each keeps its own messages.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarvik::companion {

struct OptionRule {
    std::string_view name;       // "--port"
    std::string_view alias = {}; // "-h", or none
    enum class Value {
        None,         // "--strict"
        Joined,       // "--format=json" only
        JoinedOrNext, // "--port=80" or "--port 80"
    } value = Value::None;
};

struct Argument {
    const OptionRule* option = nullptr; // none for an operand
    std::string_view value;             // the option's value, or the operand
    std::string_view written;           // the argument as given
};

struct CommandLine {
    // In the order given, up to the first argument that is wrong.
    std::vector<Argument> arguments;
    // That argument: an option no rule knows (or a value where its rule takes
    // none), or an option whose value is missing at the end.
    struct Wrong {
        enum class Kind { UnknownOption, MissingValue } kind;
        std::string_view argument; // as given; for a missing value, the option's name
    };
    std::optional<Wrong> wrong;
};

// `double_dash_ends_options`: "--" makes every later argument an operand;
// otherwise it is an unknown option. A lone "-" is always an operand.
CommandLine split_command_line(std::span<const std::string_view> arguments,
                               std::span<const OptionRule> rules, bool double_dash_ends_options);

} // namespace tarvik::companion
