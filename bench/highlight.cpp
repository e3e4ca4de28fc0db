// bench_highlight [seconds] [dir]: MB/s of the code highlighter per language,
// on one thread, over the samples in bench/highlight (one block per call, as a
// page's code blocks are, with one scratch), each for about `seconds`
// (default 1). The `plain` row is a language it does not know: escaping
// alone, the floor.

#include "highlight.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 1.0;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path(TARVIK_HIGHLIGHT_SAMPLES);
    std::vector<fs::path> samples;
    for (const auto& entry : fs::directory_iterator(dir)) {
        samples.push_back(entry.path());
    }
    std::ranges::sort(samples);
    std::printf(
        "| language | block | MB/s | output / input | spans / KB |\n|---|---|---|---|---|\n");
    auto run = [&](const std::string& language, const std::string& code, const std::string& name) {
        std::string out;
        tarvik::HighlightScratch scratch;
        std::size_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        while (elapsed < seconds) {
            for (int i = 0; i < 20; ++i) {
                out.clear();
                tarvik::highlight_code(language, code, out, scratch);
                bytes += code.size();
            }
            elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::size_t spans = 0;
        for (std::size_t at = out.find("<span"); at != out.npos; at = out.find("<span", at + 1)) {
            ++spans;
        }
        std::printf("| %s | %zu B | %.1f | %.2f | %.0f |\n", name.c_str(), code.size(),
                    static_cast<double>(bytes) / elapsed / 1e6,
                    static_cast<double>(out.size()) / static_cast<double>(code.size()),
                    static_cast<double>(spans) * 1024 / static_cast<double>(code.size()));
    };
    std::string all;
    for (const fs::path& path : samples) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string language = path.extension().string().substr(1);
        all += text.str();
        if (!tarvik::highlights(language)) {
            std::printf("| %s | not highlighted in this build | | | |\n", language.c_str());
            continue;
        }
        run(language, text.str(), language);
    }
    run("plain", all, "plain (all samples)");
}
