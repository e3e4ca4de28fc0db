#include "commands.hpp"

#include "messages.hpp"
#include "site/build.hpp"
#include "site/clean.hpp"
#include "site/config.hpp"
#include "site/gather.hpp"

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
    auto config = read_config(*path);
    if (!config) {
        return std::unexpected(std::move(config.error()));
    }
    auto pages = gather(*path, *config);
    if (!pages) {
        return std::unexpected(std::move(pages.error()));
    }
    std::string summary = program_messages::tested(*path, pages->size());
    // The build would read the configuration and gather again and get the
    // same pages: gathering writes nothing, so nothing changed in between.
    if (auto written = write_site(*path, *config, *pages); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return summary;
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
