#include "problems.hpp"

#include "pages.hpp"
#include "site/fs.hpp"
#include "site/paths.hpp"
#include "site/report.hpp"

#include <string>

namespace tarvik::serve {

Failure describe_failure(const std::string& project, const TarvikError& error) {
    Problem problem;
    problem.message = error.message;
    problem.page = error.page;
    if (error.location) {
        problem.file = error.location->path;
        problem.start = error.location->position;
        if (problem.start) {
            if (auto text = read_text_file(join_path(project, problem.file))) {
                set_source_line(problem, *text);
                problem.help = certain_help(problem, *text);
            }
        }
    }
    Failure failure;
    if (problem.file.empty()) {
        // Not in any one file (a copied item that is missing, a folder that
        // cannot be read): the message alone, as the build prints it.
        failure.text = visible(error.message);
    } else {
        failure.text = format_problem(problem);
        if (failure.text.ends_with('\n')) {
            failure.text.pop_back();
        }
    }
    failure.html = "<pre>" + escape_html(failure.text) + "</pre>";
    return failure;
}

} // namespace tarvik::serve
