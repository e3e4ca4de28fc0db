#include "vok/deserialize.hpp"

#include <gtest/gtest.h>
namespace {
struct Sample {
    std::string title;
    std::optional<std::vector<std::string>> tags;
    std::optional<vok::StringMap> meta;
    std::optional<std::vector<vok::StringMap>> items;
};
} // namespace
template <> struct vok::Describe<Sample> {
    static constexpr auto fields =
        std::tuple{vok::field("title", &Sample::title), vok::field("tags", &Sample::tags),
                   vok::field("meta", &Sample::meta), vok::field("items", &Sample::items)};
};
TEST(X, Y) {
    auto r = vok::read_vok<Sample>("\"title\" >~< \"a\"");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->title, "a");
}
