/*
 * Keeps the arguments a program declares and those its command line gave, and answers questions
 * about both. parse_args matches against the declarations present at the time of the call, so
 * add_argument has to come first. Lookups hand out copies, while the plain accessors return
 * references into the object.
 */
#pragma once

#include "tuv/error.hpp"
#include "tuv/parser.hpp"

#include <expected>
#include <string>
#include <vector>

namespace tuv {

// The program's face to the library: declare, parse once, then query.
class App {
public:
    App(std::string app_name, std::string app_version);

    std::expected<void, Error> add_argument(std::string name, bool takes_data,
                                            std::string description);
    std::expected<Argument, Error> find_argument(const std::string& name) const;
    std::expected<void, Error> parse_args(const std::vector<std::string>& arguments);
    std::expected<ParsedArgument, Error> find_parsed(const std::string& name) const;
    bool is_set(const std::string& name) const;
    std::expected<std::string, Error> get_data(const std::string& name) const;

    std::string version_text() const;
    std::expected<std::string, Error> help_text() const;

    const std::string& app_name() const { return app_name_; }
    const std::string& app_version() const { return app_version_; }
    const std::vector<Argument>& arguments() const { return arguments_; }
    const std::vector<ParsedArgument>& parsed() const { return parsed_; }

private:
    std::string app_name_;
    std::string app_version_;
    std::vector<Argument> arguments_;
    // In the order given, repeats included. Empty also stands for "not parsed yet".
    std::vector<ParsedArgument> parsed_;
};

} // namespace tuv
