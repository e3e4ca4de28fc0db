/*
 * Checks how values are built, read, shared and compared. Objects are made from lists of pairs,
 * and the tests read them back through members() and find(), which also shows the order they are
 * stored in. Lookups return pointers into the stored tree, or null when nothing is there, so
 * comparing addresses can tell a shared subtree from an equal copy.
 */
#include "layout_engine/value.hpp"

#include <gtest/gtest.h>

namespace {

using layout::Value;

std::vector<std::string> keys(const Value& v) {
    std::vector<std::string> k;
    for (const auto& m : v.members()) {
        k.push_back(m.first);
    }
    return k;
}

TEST(Value, ObjectKeepsMembersInByteOrderOfKeys) {
    // Bytes decide the order: the empty key comes first, "B" (0x42) before "a" (0x61), "a" before
    // the longer "aa", and the two-byte character last because 0xC3 is above all ASCII.
    Value o = Value::object({{"b", 1}, {"\xC3\xA9", 2}, {"B", 3}, {"a", 4}, {"", 5}, {"aa", 6}});
    EXPECT_EQ(keys(o), (std::vector<std::string>{"", "B", "a", "aa", "b", "\xC3\xA9"}));
    ASSERT_NE(o.find("B"), nullptr);
    EXPECT_EQ(o.find("B")->as_number(), 3);
    EXPECT_EQ(o.find("\xC3\xA9")->as_number(), 2);
    EXPECT_EQ(o.find(""), o.members().data() ? &o.members()[0].second : nullptr);
    EXPECT_EQ(o.find("c"), nullptr);
    EXPECT_EQ(o.find("A"), nullptr);
}

TEST(Value, RepeatedKeyKeepsTheLaterValue) {
    Value o = Value::object({{"k", "first"}, {"x", 0}, {"k", "second"}, {"k", "third"}});
    EXPECT_EQ(keys(o), (std::vector<std::string>{"k", "x"}));
    EXPECT_EQ(o.find("k")->as_string(), "third");
    // Already in order except for the repeat.
    Value sorted = Value::object({{"a", 1}, {"b", 2}, {"b", 3}});
    EXPECT_EQ(keys(sorted), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sorted.find("b")->as_number(), 3);
}

TEST(Value, AccessorsAreNeutralOnOtherKinds) {
    const Value values[] = {Value(),    Value(true),       Value(2.5),
                            Value("s"), Value::array({1}), Value::object({{"k", 1}})};
    const Value::Kind kinds[] = {Value::Kind::Null,   Value::Kind::Boolean, Value::Kind::Number,
                                 Value::Kind::String, Value::Kind::Array,   Value::Kind::Object};
    // Index i is both the value's position and its kind, so each accessor may give something other
    // than its neutral result at one index alone.
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const Value& v = values[i];
        EXPECT_EQ(v.kind(), kinds[i]);
        EXPECT_EQ(v.as_bool(), i == 1);
        EXPECT_EQ(v.as_number(), i == 2 ? 2.5 : 0.0);
        EXPECT_EQ(v.as_string(), i == 3 ? "s" : "");
        EXPECT_EQ(v.elements().size(), i == 4 ? 1u : 0u);
        EXPECT_EQ(v.at(0) != nullptr, i == 4);
        EXPECT_EQ(v.members().size(), i == 5 ? 1u : 0u);
        EXPECT_EQ(v.find("k") != nullptr, i == 5);
    }
    EXPECT_EQ(Value(nullptr).kind(), Value::Kind::Null);
    EXPECT_EQ(Value(std::size_t{7}).as_number(), 7);
    EXPECT_EQ(Value::array({1, 2}).at(2), nullptr);
}

// The site-wide part is built once and hung into every page's tree: the
// pages must see the very same nodes, not copies.
TEST(Value, SubtreesAreSharedNotCopied) {
    Value site = Value::object({{"pages", Value::array({"a", "b"})}});
    Value page1 = Value::object({{"site", site}, {"url", "/1/"}});
    Value page2 = Value::object({{"site", site}, {"url", "/2/"}});
    const Value* e1 = page1.find("site")->find("pages")->at(1);
    const Value* e2 = page2.find("site")->find("pages")->at(1);
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(e1, site.find("pages")->at(1));
    // Copying a value shares its nodes too: both copies find `url` at the same address.
    Value copy = page1;
    EXPECT_EQ(copy.find("url"), page1.find("url"));
}

TEST(Value, DeepEquality) {
    auto make = [](const char* last) {
        return Value::object({{"a", Value::array({1, true, nullptr, "x"})}, {"b", last}});
    };
    EXPECT_EQ(make("y"), make("y"));
    EXPECT_NE(make("y"), make("z"));
    // Values of different kinds are unequal even when both are zero-like or empty.
    EXPECT_NE(Value(0), Value(false));
    EXPECT_NE(Value(), Value(""));
    EXPECT_NE(Value::array({}), Value::object({}));
}

} // namespace
