#include "checker.hpp"
#include "site/paths.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

namespace tarvik {
namespace checking {
namespace {

// Where in its file a problem stands, those without a position first.
std::size_t place(const Problem& problem) {
    return problem.start ? problem.start->offset + 1 : 0;
}

} // namespace

void Checker::finish() {
    for (Found& found : found_) {
        Problem& problem = found.problem;
        if (!problem.start) {
            continue;
        }
        if (const std::string* text = text_of(sources_.at(problem.file)); text != nullptr) {
            set_source_line(problem, *text);
            if (!problem.help) {
                problem.help = certain_help(problem, *text);
            }
        }
    }
    // Errors in the order the build meets them, so that the first is the one
    // it stops at; then warnings by file in walk order, within a file by
    // position, problems without one first. Equal places keep the order they
    // were found in.
    std::ranges::stable_sort(found_, [](const Found& a, const Found& b) {
        const bool a_error = a.problem.severity == Severity::Error;
        if (a_error != (b.problem.severity == Severity::Error)) {
            return a_error;
        }
        if (a_error) {
            return a.met < b.met;
        }
        if (a.problem.file != b.problem.file) {
            return walks_before(a.problem.file, b.problem.file);
        }
        return place(a.problem) < place(b.problem);
    });
    // One cause is one problem: a layout failing at one place with one
    // message for many pages is told once, with its pages. The same file
    // under two spellings (a listed directory written as "./blog") gives the
    // same problem twice.
    std::map<std::tuple<std::string, std::size_t, std::string>, std::size_t> by_cause;
    std::set<std::tuple<Severity, std::string, std::size_t, std::string, std::string>> told;
    for (Found& found : found_) {
        Problem& problem = found.problem;
        if (!told.emplace(problem.severity, problem.file, place(problem), problem.message,
                          problem.page.value_or(""))
                 .second) {
            continue;
        }
        if (problem.severity == Severity::Error && problem.page) {
            auto [cause, first] = by_cause.try_emplace(
                {problem.file, place(problem), problem.message}, problems_.size());
            if (!first) {
                std::vector<std::string>& pages = problems_[cause->second].other_pages;
                pages.push_back(std::move(*problem.page));
                std::ranges::move(problem.other_pages, std::back_inserter(pages));
                continue;
            }
        }
        problems_.push_back(std::move(problem));
    }
}

CheckReport Checker::run() {
    config_path_ = join_path(project_, config_file);
    if (auto config = read_config(project_); config) {
        config_ = std::move(*config);
    } else {
        add(config_path_, config.error());
        // The pages are rendered without it.
        miss_part("site.config");
        miss_part("site.iter_content");
    }
    check_listings();
    find_all_documents();
    check_data();
    read_documents();
    check_layouts();
    // The output is planned before rendering so that links to copied files
    // are known.
    met_ = Met{Stage::Output};
    check_output();
    find_unplaced_copies();
    render_pages();
    finish();
    return CheckReport{std::move(problems_), walked_.size()};
}

} // namespace checking

CheckReport check_project(const std::string& project) {
    return checking::Checker(project).run();
}

} // namespace tarvik
