#include "modules/gather.hpp"

#include "document.hpp"
#include "fs.hpp"
#include "modules/data.hpp"
#include "modules/iter.hpp"
#include "paths.hpp"
#include "records.hpp"
#include "render.hpp"
#include "walk.hpp"

#include <map>
#include <optional>
#include <unordered_map>

namespace tarvik {
namespace {

constexpr std::string_view document_extension = "etolmi";
constexpr std::string_view layouts_directory = "layouts";
constexpr std::string_view layout_extension = ".layout";

// A document ready to render: its page already converted into a value, so a
// page listed under iter_content is one node in the listing and in its own tree.
struct ReadPage {
    layout::Value page;
    std::string layout;
    std::string output_dir;
};

ReadPage ready(DocumentResult document) {
    std::string layout = document.page.data.layout;
    return ReadPage{to_value(std::move(document.page)), std::move(layout),
                    std::move(document.output_dir)};
}

// Layouts of one gathering, each read and compiled when the first page names
// it. Only successes are kept: any failure ends the gathering anyway, so the
// first page naming a faulty layout is the one that reports it.
class Layouts {
public:
    explicit Layouts(const std::string& project)
        : directory_(join_path(project, layouts_directory)) {}

    Result<const CompiledLayout*> get(const std::string& name) {
        if (auto found = compiled_.find(name); found != compiled_.end()) {
            return &found->second;
        }
        std::string file = name;
        file += layout_extension;
        auto text = read_text_file(join_path(directory_, file));
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        auto layout = compile_layout(name, *text);
        if (!layout) {
            return std::unexpected(std::move(layout.error()));
        }
        return &compiled_.emplace(name, std::move(*layout)).first->second;
    }

private:
    std::string directory_;
    std::map<std::string, CompiledLayout, std::less<>> compiled_;
};

bool is_document(const WalkEntry& entry) {
    std::optional<std::string_view> name = file_name(entry.path);
    return entry.is_regular_file && name && extension(*name) == document_extension;
}

} // namespace

Result<std::vector<RenderedPage>> gather(const std::string& project, const ProjectConfig& config) {
    std::optional<IterContentMap> listed;
    if (config.iter_content) {
        auto collected = collect_iter_content(project, config);
        if (!collected) {
            return std::unexpected(std::move(collected.error()));
        }
        listed = std::move(*collected);
    }

    std::vector<std::string> documents;
    auto walked = walk(project, [&](const WalkEntry& entry) -> Result<void> {
        if (is_document(entry)) {
            documents.push_back(entry.path);
        }
        return {};
    });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }

    auto data = collect_data(project);
    if (!data) {
        return std::unexpected(std::move(data.error()));
    }

    // Listed documents are read once: the walk meets them again under the
    // same path, and reading is a function of the path alone.
    std::unordered_map<std::string, ReadPage> already_read;
    std::optional<IterContentValues> iter_values;
    if (listed) {
        iter_values.emplace();
        for (auto& [entry, pages] : *listed) {
            std::vector<layout::Value>& values = (*iter_values)[entry];
            values.reserve(pages.size());
            for (ListedPage& listed_page : pages) {
                ReadPage page = ready(std::move(listed_page.document));
                values.push_back(page.page);
                already_read.insert_or_assign(std::move(listed_page.path), std::move(page));
            }
        }
        listed.reset();
    }
    const SharedContext shared = shared_context(config, std::move(iter_values), std::move(*data));

    Layouts layouts(project);
    std::vector<RenderedPage> rendered;
    rendered.reserve(documents.size());
    for (const std::string& path : documents) {
        ReadPage page;
        if (auto found = already_read.find(path); found != already_read.end()) {
            page = std::move(found->second);
            already_read.erase(found);
        } else {
            auto document = read_document(config.dist_dir, path, project);
            if (!document) {
                return std::unexpected(std::move(document.error()));
            }
            page = ready(std::move(*document));
        }
        auto layout = layouts.get(page.layout);
        if (!layout) {
            return std::unexpected(std::move(layout.error()));
        }
        auto html = render_page(**layout, page_context(shared, std::move(page.page)));
        if (!html) {
            return std::unexpected(std::move(html.error()));
        }
        rendered.push_back({std::move(*html), std::move(page.output_dir)});
    }
    return rendered;
}

} // namespace tarvik
