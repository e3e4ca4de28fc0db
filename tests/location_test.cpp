// Where a failed build says its failure is, as data beside the message: the
// file relative to the project, the place in its text, and for a page that
// failed in its layout, the page's document.

#include "site/build.hpp"
#include "support/fixture.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::front_matter;

// Builds small broken projects and checks the error that comes back: its message and, beside it,
// the file, place, page and part it is pinned to. Each row of the table lists the files to write
// and the error expected; the parameterized test writes them below site/ in a fresh fixture,
// builds the project and compares field by field. A separate test covers a document that lies
// outside the project. The error and its location are read only after an assertion has shown that
// they are there.
struct LocationCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files; // below site/
    std::string message;
    // Compared byte for byte, so a file name that is not UTF-8 is expected with its raw bytes: the
    // case for "blog/\xFF.etolmi" wants the \xFF itself, not a replacement character.
    std::string path;
    // Absent for a failure that has no place in the file's text.
    std::optional<unicode::Position> position;
    // Set only when a document fails while its layout renders: path then names the layout and this
    // the document. A layout that does not compile is expected without it, even though a document
    // asked for that layout.
    std::optional<std::string> page;
    // For a failure of a content document's text, the part it is in.
    std::optional<tolmi::Part> part = std::nullopt;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of a dump of the struct's bytes.
void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

// The table's cases run as Table/Locations, while the plain test at the end runs as Locations, so
// a filter of "Locations.*" selects only the latter.
class Locations : public testing::TestWithParam<LocationCase> {};

TEST_P(Locations, NameTheFileAndThePlace) {
    const LocationCase& c = GetParam();
    e2e::Fixture fx;
    for (const auto& [path, content] : c.files) {
        fx.write("site/" + path, content);
    }
    // The project as typed with a "." step and a trailing separator: the
    // paths still come out relative to it.
    const std::string site = (fx.root() / "site" / ".").string();
    auto built = tarvik::build(site + "/");
    // Must be an assertion that ends the test: calling error() on a build that succeeded is
    // undefined behaviour.
    ASSERT_FALSE(built);
    const tarvik::TarvikError& error = built.error();
    // "<site>" in a message stands for the project as given.
    std::string message = c.message;
    // Most messages have no placeholder, and replace() would throw if given npos. The 6 is the
    // length of "<site>". What goes in is the path without the trailing separator, so its "." step
    // stays in the message although the location's path drops it.
    if (std::size_t at = message.find("<site>"); at != std::string::npos) {
        message.replace(at, 6, site);
    }
    EXPECT_EQ(error.message, message);
    ASSERT_TRUE(error.location);
    EXPECT_EQ(error.location->path, c.path);
    // The offset counts bytes from 0; line and column count from 1, and the column counts
    // characters. In the body case the separator takes 6 bytes, "ok" and its newline 3, the
    // two-byte é 2 and the space 1, so "$" is 12 bytes past the front matter yet in column 3.
    EXPECT_EQ(error.location->position, c.position);
    EXPECT_EQ(error.page, c.page);
    EXPECT_EQ(error.location->part, c.part);
}

const std::pair<std::string, std::string> config{"config.vok", "\"dist_dir\" >~< \"dist\"\n"};
// A layout that compiles and renders, so that in the cases using it the failure comes from another
// file. In the case without a configuration it is the only file written.
const std::pair<std::string, std::string> layout{"layouts/plain.layout", "{ page.url }\n"};

// The names hold spaces, which GoogleTest does not allow in test names, so no name generator is
// passed and the cases are numbered. Templating messages count columns from 0 but positions from
// 1: "{{ if page }}" fails at column 3 in the message and column 4 in the position. In "x\n{
// page.nothing }" the place is the segment "nothing": 2 bytes for the first line and 7 within the
// second give offset 9, column 8.
INSTANTIATE_TEST_SUITE_P(
    Table, Locations,
    testing::Values(
        LocationCase{"configuration that does not read",
                     {{"config.vok", "\"dist_dir\" >~< \"dist\"\n\"copy_files\" >~< \"x\""}},
                     "VOK error: invalid type: string \"x\", expected a sequence",
                     "config.vok",
                     unicode::Position{39, 2, 18},
                     std::nullopt},
        LocationCase{"no configuration",
                     {layout},
                     "I/O error: No such file or directory (os error 2)",
                     "config.vok",
                     std::nullopt,
                     std::nullopt},
        LocationCase{
            "a data file",
            {config, layout, {"data/menu/main.vok", "\"items\" >~< [\n  | \"a\" >~< 1 |\n]"}},
            "VOK error: invalid type: integer `1`, expected a string",
            "data/menu/main.vok",
            unicode::Position{26, 2, 13},
            std::nullopt},
        LocationCase{"a document's front matter",
                     {config, layout, {"blog/post.etolmi", "\"title\" >~< 1\n"}},
                     "Tolmi error: invalid type: integer `1`, expected a string",
                     "blog/post.etolmi",
                     unicode::Position{12, 1, 13},
                     std::nullopt,
                     tolmi::Part::FrontMatter},
        LocationCase{"a field missing from a front matter after a blank part",
                     {config, layout, {"index.etolmi", " \n(^-^)\n\"title\" >~< \"T\"\n"}},
                     "Tolmi error: missing field `layout`",
                     "index.etolmi",
                     unicode::Position{8, 3, 1},
                     std::nullopt,
                     tolmi::Part::FrontMatter},
        LocationCase{
            "a document's body",
            {config, layout, {"index.etolmi", front_matter() + "(^-^)\nok\n\xC3\xA9 $5\n"}},
            "Tolmi error: Expected an inline element.",
            "index.etolmi",
            unicode::Position{front_matter().size() + 12, 6, 3},
            std::nullopt,
            tolmi::Part::Body},
        LocationCase{"a document of three parts, at the separator of the third",
                     {config, layout, {"index.etolmi", front_matter() + "(^-^)\nbody\n(^-^) x"}},
                     "Tolmi error: Could not deserialize string.",
                     "index.etolmi",
                     unicode::Position{front_matter().size() + 11, 6, 1},
                     std::nullopt,
                     tolmi::Part::Document},
        LocationCase{"a document without a stem",
                     {config, layout, {"blog/\xFF.etolmi", front_matter()}},
                     "Could not get file stem.",
                     "blog/\xFF.etolmi",
                     std::nullopt,
                     std::nullopt},
        LocationCase{"a document that is not UTF-8, at its first byte that is not",
                     {config, layout, {"index.etolmi", front_matter() + "(^-^)\ncaf\xE9\n"}},
                     "I/O error: stream did not contain valid UTF-8",
                     "index.etolmi",
                     unicode::Position{front_matter().size() + 9, 5, 4},
                     std::nullopt},
        LocationCase{"a document whose stem is dots",
                     {config, layout, {"blog/...etolmi", front_matter()}},
                     "The page \"<site>/blog/...etolmi\" cannot be placed: its name without the "
                     "extension is \"..\".",
                     "blog/...etolmi",
                     std::nullopt,
                     std::nullopt},
        LocationCase{"a missing layout",
                     {config, {"index.etolmi", front_matter("gone")}},
                     "I/O error: No such file or directory (os error 2)",
                     "layouts/gone.layout",
                     std::nullopt,
                     std::nullopt},
        LocationCase{
            "a layout that does not compile",
            {config, {"layouts/plain.layout", "{{ if page }}"}, {"index.etolmi", front_matter()}},
            "Templating error: Failed to parse the template (line 1, column 3). Reason: "
            "Expected block-closing tag, but reached the end of input.",
            "layouts/plain.layout",
            unicode::Position{3, 1, 4},
            std::nullopt},
        LocationCase{"a page that fails in its layout names both",
                     {config,
                      {"layouts/plain.layout", "x\n{ page.nothing }"},
                      {"blog/post.etolmi", front_matter()}},
                     "Templating error: Encountered rendering error on line 2, column 7. Reason: "
                     "Failed to find value 'nothing' from path 'page.nothing'. Available values "
                     "at this level are 'content', 'data', 'url'",
                     "layouts/plain.layout",
                     unicode::Position{9, 2, 8},
                     "blog/post.etolmi"}));

// The document is reached only through iter_content, which names a directory beside the project.
// Its path does not start with the project's, so no relative path exists: the message reports the
// missing prefix and the location keeps the path as configured, with the file name added.
TEST(Locations, ADocumentOutsideTheProjectIsNamedAsTheBuildNamesIt) {
    e2e::Fixture fx;
    const std::string outside = (fx.root() / "outside").string();
    fx.write("site/config.vok",
             "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"" + outside + "\"]\n");
    fx.write("site/layouts/plain.layout", "{ page.url }\n");
    fx.write("outside/post.etolmi", front_matter());
    auto built = tarvik::build((fx.root() / "site").string());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "String prefix error: prefix not found");
    ASSERT_TRUE(built.error().location);
    EXPECT_EQ(built.error().location->path, outside + "/post.etolmi");
}

} // namespace
