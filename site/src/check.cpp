#include "checker.hpp"
#include "site/paths.hpp"

#include <algorithm>

namespace tarvik {
namespace checking {

void Checker::finish() {
    for (Problem& problem : problems_) {
        if (!problem.start) {
            continue;
        }
        if (const std::string* text = text_of(sources_.at(problem.file)); text != nullptr) {
            set_source_line(problem, *text);
        }
    }
    // Files in walk order, by name; within a file by position, problems
    // without one first; equal places keep the order they were found in.
    std::ranges::stable_sort(problems_, [](const Problem& a, const Problem& b) {
        if (a.file != b.file) {
            return walks_before(a.file, b.file);
        }
        std::size_t at_a = a.start ? a.start->offset + 1 : 0;
        std::size_t at_b = b.start ? b.start->offset + 1 : 0;
        return at_a < at_b;
    });
    // The same file under two spellings (a listed directory written as
    // "./blog") gives the same problem twice.
    auto repeated = std::ranges::unique(problems_);
    problems_.erase(repeated.begin(), repeated.end());
}

CheckReport Checker::run() {
    config_path_ = join_path(project_, config_file);
    if (auto config = read_config(project_); config) {
        config_ = std::move(*config);
    } else {
        add(config_path_, config.error());
        context_complete_ = false;
    }
    check_listings();
    find_all_documents();
    check_data();
    read_documents();
    check_layouts();
    // The output is planned before rendering so that links to copied files
    // are known.
    check_output();
    render_pages();
    finish();
    return CheckReport{std::move(problems_), walked_.size()};
}

} // namespace checking

CheckReport check_project(const std::string& project) {
    return checking::Checker(project).run();
}

} // namespace tarvik
