/*
 * Reads text files line by line into cases and their sections, and gives tests the helpers to use
 * them. A header line opens a case or a section, and the lines after it go to the section opened
 * last. Bodies are trimmed once all files are read; file_section relies on the single final
 * newline this leaves.
 */
#include "support/cases.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

std::vector<Case> load_cases(const std::string& directory) {
    std::vector<Case> cases;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order; sorting keeps the order of the tests stable.
    std::ranges::sort(files);
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        int number = 0;
        // Text before a file's first case describes the file; it belongs to no case.
        const std::size_t first = cases.size();
        while (std::getline(in, line)) {
            ++number;
            // The size check rejects "=== ===", whose 7 characters match both ends by sharing a
            // blank; 7 - 8 would wrap around and yield a case named "===".
            if (line.starts_with("=== ") && line.ends_with(" ===") && line.size() >= 8) {
                cases.push_back(
                    {path.filename().string(), line.substr(4, line.size() - 8), number, {}});
            } else if (line.starts_with("-- ") && line.ends_with(" --") && line.size() >= 6 &&
                       cases.size() > first) {
                cases.back().sections.push_back({line.substr(3, line.size() - 6), "", number});
            } else if (cases.size() > first && !cases.back().sections.empty()) {
                cases.back().sections.back().body += line + "\n";
            }
        }
    }
    // Blank lines before the next header only separate sections.
    for (Case& c : cases) {
        for (Section& s : c.sections) {
            // Leaves one newline at the end: "a\n\n\n" becomes "a\n".
            while (s.body.ends_with("\n\n")) {
                s.body.pop_back();
            }
            if (s.body == "\n") {
                s.body.clear();
            }
        }
    }
    return cases;
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

std::pair<std::string, std::string> file_section(const Section& section) {
    std::string path = section.header;
    std::string body = section.body;
    if (path.ends_with(" [no newline]")) {
        // 13 is the length of " [no newline]".
        path.resize(path.size() - 13);
        if (!body.empty()) {
            body.pop_back();
        }
    }
    return {path, body};
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file << ":" << c.line << " " << c.name;
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.file + "_" + info.param.name;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative char values, which bytes
        // above 0x7F can be.
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

} // namespace e2e
