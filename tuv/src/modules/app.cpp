/*
 * Holds the declared and the parsed arguments in two lists and looks both up with one linear
 * search by exact name. parse_args runs the strings through the tokenizer and the parser and
 * stores the outcome only if every token matched. No flag records that a parse took place: the
 * parsed list being non-empty is the sign, and lookups and repeated parses both depend on it.
 */
#include "tuv/app.hpp"

#include "../messages.hpp"
#include "tuv/help.hpp"

namespace tuv {
namespace {

// A copy of the first entry called `name`. An empty list fails with `none`,
// a name not in the list with the text `absent` makes of it.
template <class Entry>
std::expected<Entry, Error> first_named(const std::vector<Entry>& list, const std::string& name,
                                        std::string_view none,
                                        std::string (*absent)(std::string_view)) {
    if (list.empty()) {
        return std::unexpected(Error{std::string(none)});
    }
    // The first match wins, so after "build a build b" a lookup of "build" finds "a".
    for (const Entry& e : list) {
        if (e.name == name) {
            return e;
        }
    }
    return std::unexpected(Error{absent(name)});
}

} // namespace

App::App(std::string app_name, std::string app_version)
    : app_name_(std::move(app_name)), app_version_(std::move(app_version)) {}

std::expected<void, Error> App::add_argument(std::string name, bool takes_data,
                                             std::string description) {
    // The lookup fails both on an empty list and on an unknown name, and either failure means the
    // name is still free.
    if (find_argument(name)) {
        return std::unexpected(Error{messages::already_declared(name)});
    }
    arguments_.push_back({std::move(name), std::move(description), takes_data});
    return {};
}

std::expected<Argument, Error> App::find_argument(const std::string& name) const {
    return first_named(arguments_, name, messages::nothing_declared, messages::not_declared);
}

std::expected<void, Error> App::parse_args(const std::vector<std::string>& arguments) {
    // A command line that yields no entries, such as a lone "-", leaves the list empty, so a later
    // call is still accepted.
    if (!parsed_.empty()) {
        return std::unexpected(Error{std::string(messages::already_parsed)});
    }
    auto result = parse_arguments(tokenize_arguments(arguments), arguments_);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    parsed_ = std::move(*result);
    return {};
}

std::expected<ParsedArgument, Error> App::find_parsed(const std::string& name) const {
    return first_named(parsed_, name, messages::not_parsed_yet, messages::not_given);
}

bool App::is_set(const std::string& name) const {
    return find_parsed(name).has_value();
}

std::expected<std::string, Error> App::get_data(const std::string& name) const {
    auto found = find_parsed(name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // The argument was given but is a flag. Data that is an empty string counts as present and is
    // returned as such.
    if (!found->data_text) {
        return std::unexpected(Error{std::string(messages::no_data)});
    }
    return *found->data_text;
}

std::string App::version_text() const {
    return tuv::version_text(app_name_, app_version_);
}

std::expected<std::string, Error> App::help_text() const {
    return tuv::help_text(arguments_);
}

} // namespace tuv
