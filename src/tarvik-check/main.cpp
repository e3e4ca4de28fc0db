// tarvik-check PROJECT: reads a project the way `tarvik build` does, writes
// nothing, and reports every problem it finds, each at its file, line and
// column, then a summary line. Exit status 0 without errors, 1 with errors
// (or, with --strict, warnings), 2 when the command line is wrong.

#include "companion_options.hpp"
#include "messages.hpp"
#include "site/check.hpp"
#include "site/messages.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace messages = tarvik::check_messages;

enum class Format { Text, Json };

struct Options {
    std::string project;
    Format format = Format::Text;
    bool strict = false;
    bool help = false;
    bool version = false;
};

// The command line, or the reason it is wrong.
std::optional<Options> parse(const std::vector<std::string_view>& arguments, std::string& reason) {
    using tarvik::companion::OptionRule;
    static constexpr std::array rules{
        OptionRule{"--help", "-h"},
        OptionRule{"--version"},
        OptionRule{"--strict"},
        OptionRule{"--format", {}, OptionRule::Value::Joined},
    };
    const auto line = tarvik::companion::split_command_line(arguments, rules, true);
    Options options;
    bool have_project = false;
    for (const tarvik::companion::Argument& argument : line.arguments) {
        if (argument.option == nullptr) {
            if (have_project) {
                reason = messages::two_projects;
                return std::nullopt;
            }
            options.project = argument.value;
            have_project = true;
        } else if (argument.option->name == "--help") {
            options.help = true;
        } else if (argument.option->name == "--version") {
            options.version = true;
        } else if (argument.option->name == "--strict") {
            options.strict = true;
        } else if (argument.value == "text" || argument.value == "json") {
            options.format = argument.value == "text" ? Format::Text : Format::Json;
        } else {
            reason = messages::unknown_option(argument.written);
            return std::nullopt;
        }
    }
    // Every option here is written whole, so nothing but an unknown one is wrong.
    if (line.wrong) {
        reason = messages::unknown_option(line.wrong->argument);
        return std::nullopt;
    }
    if (!have_project && !options.help && !options.version) {
        reason = messages::no_project;
        return std::nullopt;
    }
    return options;
}

nlohmann::ordered_json to_json(const tarvik::Problem& problem) {
    nlohmann::ordered_json object;
    object["file"] = problem.file;
    if (problem.start) {
        object["line"] = problem.start->line;
        object["column"] = problem.start->column;
    }
    if (problem.end) {
        object["end_line"] = problem.end->line;
        object["end_column"] = problem.end->column;
    }
    object["severity"] = problem.severity == tarvik::Severity::Error ? "error" : "warning";
    object["message"] = problem.message;
    if (problem.page) {
        object["page"] = *problem.page;
    }
    if (!problem.other_pages.empty()) {
        nlohmann::ordered_json pages = nlohmann::ordered_json::array({*problem.page});
        for (const std::string& page : problem.other_pages) {
            pages.push_back(page);
        }
        object["pages"] = std::move(pages);
    }
    if (problem.help) {
        object["help"] = *problem.help;
    }
    return object;
}

bool write(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

int check(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string reason;
    auto options = parse(arguments, reason);
    if (!options) {
        write(stderr, std::string(messages::program_prefix) + reason + "\n");
        write(stderr, messages::usage);
        return 2;
    }
    if (options->help) {
        return write(stdout, messages::usage) && std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (options->version) {
        return write(stdout, "tarvik-check " TARVIK_VERSION "\n") && std::fflush(stdout) == 0 ? 0
                                                                                              : 2;
    }

    tarvik::CheckReport report = tarvik::check_project(options->project);
    std::string out;
    if (options->format == Format::Json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const tarvik::Problem& problem : report.problems) {
            list.push_back(to_json(problem));
        }
        // Messages quote paths as the build shows them, so they are UTF-8;
        // anything else would still be written rather than end the report.
        out = list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        out += '\n';
    } else {
        for (const tarvik::Problem& problem : report.problems) {
            out += tarvik::format_problem(problem);
        }
        out += tarvik::summary_line(report);
        out += '\n';
    }
    if (!write(stdout, out) || std::fflush(stdout) != 0) {
        return 2;
    }
    bool failed = report.errors() > 0 || (options->strict && report.warnings() > 0);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe ends the report, not the process by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Running out of memory ends the check without a report, like a report
    // that cannot be written, rather than by an abort. The text is a
    // constant, as nothing may be left to allocate.
    try {
        return check(argc, argv);
    } catch (const std::bad_alloc&) {
        write(stderr, messages::program_prefix);
        write(stderr, tarvik::messages::out_of_memory);
        write(stderr, "\n");
        return 2;
    }
}
