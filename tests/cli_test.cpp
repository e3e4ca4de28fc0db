// Driver cases the case files cannot express: arguments that are empty or not
// UTF-8, and a standard output that refuses the text.

#include "support/fixture.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Cli, ArgumentsThatAreNotUtf8AreShownWithReplacementCharacters) {
    e2e::Fixture fx;
    auto r = fx.run({"version", "ex\xFFtra"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Tuv error: Unrecognized argument: \"ex\xEF\xBF\xBDtra\"\n");

    r = fx.run({"-\xFF"});
    EXPECT_EQ(r.err, "Tuv error: Could not find argument for letter \"\xEF\xBF\xBD\"!\n");
}

TEST(Cli, EmptyArgumentIsUnrecognized) {
    e2e::Fixture fx;
    auto r = fx.run({""});
    EXPECT_EQ(r.err, "Tuv error: Unrecognized argument: \"\"\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Cli, ClosedStandardOutputEndsWithStatusOne) {
    e2e::Fixture fx;
    auto r = e2e::run_process(fx.root(), {"sh", "-c", std::string(TARVIK_BINARY) + " version >&-"});
    EXPECT_EQ(r.status, 1);
    r = e2e::run_process(fx.root(),
                         {"sh", "-c", std::string(TARVIK_BINARY) + " help | true; exit $?"});
    EXPECT_EQ(r.status, 0); // the shell's own status; the point is that nothing hangs
}

} // namespace
