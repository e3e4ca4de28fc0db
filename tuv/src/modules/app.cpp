#include "tuv/app.hpp"

#include "tuv/help.hpp"

namespace tuv {

App::App(std::string app_name, std::string app_version)
    : app_name_(std::move(app_name)), app_version_(std::move(app_version)) {}

std::expected<void, Error> App::add_argument(std::string name, bool takes_data,
                                             std::string description) {
    if (find_argument(name)) {
        return std::unexpected(Error{"The argument \"" + name + "\" has already been set."});
    }
    arguments_.push_back({std::move(name), std::move(description), takes_data});
    return {};
}

std::expected<Argument, Error> App::find_argument(const std::string& name) const {
    if (arguments_.empty()) {
        return std::unexpected(Error{"No arguments set."});
    }
    for (const Argument& a : arguments_) {
        if (a.name == name) {
            return a;
        }
    }
    return std::unexpected(Error{"The argument \"" + name + "\" was not set."});
}

std::expected<void, Error> App::parse_args(const std::vector<std::string>& arguments) {
    if (!parsed_.empty()) {
        return std::unexpected(Error{"Arguments already parsed."});
    }
    auto result = parse_arguments(tokenize_arguments(arguments), arguments_);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    parsed_ = std::move(*result);
    return {};
}

std::expected<ParsedArgument, Error> App::find_parsed(const std::string& name) const {
    if (parsed_.empty()) {
        return std::unexpected(Error{"Arguments not parsed yet."});
    }
    for (const ParsedArgument& p : parsed_) {
        if (p.name == name) {
            return p;
        }
    }
    return std::unexpected(Error{"The argument \"" + name + "\" was not parsed."});
}

bool App::is_set(const std::string& name) const { return find_parsed(name).has_value(); }

std::expected<std::string, Error> App::get_data(const std::string& name) const {
    auto found = find_parsed(name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!found->data_text) {
        return std::unexpected(Error{"Data could not be retrieved."});
    }
    return *found->data_text;
}

std::string App::version_text() const { return tuv::version_text(app_name_, app_version_); }

std::expected<std::string, Error> App::help_text() const { return tuv::help_text(arguments_); }

} // namespace tuv
