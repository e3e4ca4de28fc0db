#include "layout_engine/value.hpp"

#include <algorithm>

namespace layout {

namespace {

const std::string empty_string;

// Up to this many members a lookup scans rather than halves: a page's
// objects hold a dozen or so.
constexpr std::size_t linear_find_limit = 16;

} // namespace

Value Value::array(std::vector<Value> elements) {
    Value v;
    v.data_ = std::make_shared<const ArrayNode>(ArrayNode{std::move(elements)});
    return v;
}

Value Value::object(std::vector<Member> members) {
    // Members converted from a map come sorted and unique already, and every
    // page's tree is built of such objects: those are kept as they come.
    if (std::ranges::adjacent_find(members, std::ranges::greater_equal(), &Member::first) !=
        members.end()) {
        // A stable sort keeps equal keys in insertion order, so the last of
        // each run is the one inserted last.
        std::ranges::stable_sort(members, {}, &Member::first);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i + 1].first == members[i].first) {
                continue;
            }
            if (kept != i) {
                members[kept] = std::move(members[i]);
            }
            ++kept;
        }
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
    }
    Value v;
    v.data_ = std::make_shared<const ObjectNode>(ObjectNode{std::move(members)});
    return v;
}

bool Value::as_bool() const {
    const bool* b = std::get_if<bool>(&data_);
    return b != nullptr && *b;
}

double Value::as_number() const {
    const double* n = std::get_if<double>(&data_);
    return n != nullptr ? *n : 0.0;
}

const std::string& Value::as_string() const {
    const auto* s = std::get_if<std::shared_ptr<const std::string>>(&data_);
    return s != nullptr ? **s : empty_string;
}

std::span<const Value> Value::elements() const {
    const auto* a = std::get_if<std::shared_ptr<const ArrayNode>>(&data_);
    return a != nullptr ? std::span<const Value>((*a)->elements) : std::span<const Value>();
}

std::span<const Member> Value::members() const {
    const auto* o = std::get_if<std::shared_ptr<const ObjectNode>>(&data_);
    return o != nullptr ? std::span<const Member>((*o)->members) : std::span<const Member>();
}

const Value* Value::find(std::string_view key) const {
    std::span<const Member> m = members();
    // Keys are unique, so a scan finds what the search would. On the small
    // objects of a page it is the cheaper: most keys are told apart by their
    // length alone, where each step of the search compares text.
    if (m.size() <= linear_find_limit) {
        for (const Member& e : m) {
            if (e.first.size() == key.size() && std::string_view(e.first) == key) {
                return &e.second;
            }
        }
        return nullptr;
    }
    auto it = std::ranges::lower_bound(m, key, {},
                                       [](const Member& e) -> std::string_view { return e.first; });
    return it != m.end() && it->first == key ? &it->second : nullptr;
}

const Value* Value::at(std::size_t index) const {
    std::span<const Value> e = elements();
    return index < e.size() ? &e[index] : nullptr;
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    if (a.data_ == b.data_) {
        return true; // same node, or equal scalars
    }
    switch (a.kind()) {
    case Value::Kind::Null:
        return true;
    case Value::Kind::Boolean:
    case Value::Kind::Number:
        return false; // equal scalars compared equal above
    case Value::Kind::String:
        return a.as_string() == b.as_string();
    case Value::Kind::Array:
        return std::ranges::equal(a.elements(), b.elements());
    case Value::Kind::Object:
        return std::ranges::equal(a.members(), b.members());
    }
    return false;
}

} // namespace layout
