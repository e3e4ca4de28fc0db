#pragma once

// The end-to-end case files, tests/cases/*.txt: each case a name and a
// sequence of sections "-- <header> --" with the text below them (the format
// is described in cases_test.cpp).

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct Section {
    std::string header;
    std::string body;
    int line; // of the header, for failure messages
};

struct Case {
    std::string file;
    std::string name;
    int line;
    std::vector<Section> sections;
};

// Every case of every *.txt file of the directory, files by name.
std::vector<Case> load_cases(const std::string& directory);

std::vector<std::string> split_blanks(const std::string& text);

// A section that writes a file: its path below the case directory and its
// text, " [no newline]" applied.
std::pair<std::string, std::string> file_section(const Section& section);

void PrintTo(const Case& c, std::ostream* os);

// A test name from the case's file and name, every other character than a
// letter or digit made "_".
std::string case_name(const testing::TestParamInfo<Case>& info);

} // namespace e2e
