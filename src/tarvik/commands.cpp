/*
 * Each command takes its project path from the parsed arguments, hands it to the site code and
 * turns the outcome into a summary line. The first failure, in the arguments or in the work
 * itself, is returned in place of the summary.
 */
#include "commands.hpp"

#include "messages.hpp"
#include "site/build.hpp"
#include "site/clean.hpp"

namespace tarvik {
namespace {

Result<std::string> project_path(const tuv::App& app, const std::string& command) {
    auto data = app.get_data(command);
    if (!data) {
        return std::unexpected(from_error(data.error()));
    }
    return *data;
}

} // namespace

Result<std::string> build_command(const tuv::App& app) {
    auto path = project_path(app, "build");
    if (!path) {
        return std::unexpected(path.error());
    }
    std::string summary = program_messages::built(*path);
    if (auto built = build(*path); !built) {
        return std::unexpected(std::move(built.error()));
    }
    return summary;
}

Result<std::string> test_command(const tuv::App& app) {
    auto path = project_path(app, "test");
    if (!path) {
        return std::unexpected(path.error());
    }
    // Runs the same build call as the build command. What differs is the summary, which is made
    // from the build's result as well as the path.
    auto built = build(*path);
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    return program_messages::tested(*path, *built);
}

Result<std::string> clean_command(const tuv::App& app) {
    auto path = project_path(app, "clean");
    if (!path) {
        return std::unexpected(path.error());
    }
    std::string summary = program_messages::cleaned(*path);
    if (auto cleaned = clean_project(*path); !cleaned) {
        return std::unexpected(cleaned.error());
    }
    return summary;
}

} // namespace tarvik
