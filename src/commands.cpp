/*
 * Answers each command with a summary line or an error. The handlers start with project_path, so a
 * path that cannot be fetched is reported before any other work.
 */
#include "commands.hpp"

#include "clean.hpp"

namespace tarvik {
namespace {

Result<std::string> project_path(const tuv::App& app, const std::string& command) {
    // The path is stored under the command's own name, so "clean" reads only its own argument.
    auto data = app.get_data(command);
    if (!data) {
        return std::unexpected(from_error(data.error()));
    }
    return *data;
}

// Placeholder until the site build lands.
TarvikError not_built_yet() { return bare("The site build is not available yet."); }

} // namespace

Result<std::string> build_command(const tuv::App& app) {
    auto path = project_path(app, "build");
    if (!path) {
        return std::unexpected(path.error());
    }
    return std::unexpected(not_built_yet());
}

Result<std::string> test_command(const tuv::App& app) {
    auto path = project_path(app, "test");
    if (!path) {
        return std::unexpected(path.error());
    }
    return std::unexpected(not_built_yet());
}

Result<std::string> clean_command(const tuv::App& app) {
    auto path = project_path(app, "clean");
    if (!path) {
        return std::unexpected(path.error());
    }
    std::string summary = "Project at path \"";
    summary += *path;
    summary += "\" cleaned.";
    // The summary is already composed, but it is returned only if cleaning succeeded; otherwise
    // the error takes its place.
    if (auto cleaned = clean_project(*path); !cleaned) {
        return std::unexpected(cleaned.error());
    }
    return summary;
}

} // namespace tarvik
