// Process arguments as the program declares them: the input is split at NUL
// bytes into argument strings (a real argument can hold every byte but NUL).

#include "check.hpp"
#include "tuv/app.hpp"
#include "tuv/help.hpp"
#include "tuv/lexer.hpp"
#include "tuv/parser.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<tuv::Argument>& program_arguments() {
    static const std::vector<tuv::Argument> declared = {
        {"build", "builds a Tarvik project", true},
        {"test", "tests whether a Tarvik project can be built", true},
        {"clean", "cleans a Tarvik project", true},
        {"version", "displays version information", false},
        {"help", "displays usage information", false},
    };
    return declared;
}

std::vector<std::string> split_at_nul(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(static_cast<char>(data[i]));
        }
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> arguments = split_at_nul(data, size);

    auto parsed = tuv::parse_arguments(tuv::tokenize_arguments(arguments), program_arguments());
    if (!parsed) {
        fuzz::require_message(parsed.error().message);
    }

    tuv::App app("Tarvik", TARVIK_VERSION);
    for (const tuv::Argument& a : program_arguments()) {
        (void)app.add_argument(a.name, a.takes_data, a.description);
    }
    auto app_parsed = app.parse_args(arguments);
    fuzz::require(app_parsed.has_value() == parsed.has_value());
    if (app_parsed) {
        for (const tuv::Argument& a : program_arguments()) {
            (void)app.get_data(a.name);
        }
    }

    // The same strings as declarations: names of any spelling must not break
    // the usage text.
    std::vector<tuv::Argument> declared;
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
        declared.push_back({arguments[i], arguments[i + 1], i % 4 == 0});
    }
    (void)tuv::help_text(declared);
    return 0;
}
