#pragma once

// The value tree that layouts read: null, boolean, number, string, array and
// object nodes. A value is immutable once built and copying one only shares
// its node, so the parts every page has in common are built once and hung
// into each page's tree without being copied.

#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace layout {

class Value;
using Member = std::pair<std::string, Value>;

class Value {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(double n) : data_(n) {}
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I n)
        : data_(static_cast<double>(n)) {}
    Value(std::string s) : data_(std::make_shared<const std::string>(std::move(s))) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char* s) : Value(std::string(s)) {}

    static Value array(std::vector<Value> elements);
    // Members may come in any order; they are kept sorted by the bytes of
    // their keys so that iteration order is fixed and lookup is a binary
    // search. Of a repeated key the later value is kept.
    static Value object(std::vector<Member> members);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    // Each accessor gives a neutral answer (false, 0, empty) for a value of
    // another kind, so that readers never need to check twice.
    bool as_bool() const;
    double as_number() const;
    const std::string& as_string() const;
    std::span<const Value> elements() const;
    std::span<const Member> members() const; // ascending byte order of keys

    // The member under key, or nullptr; also nullptr when this is no object.
    const Value* find(std::string_view key) const;
    // The element at index, or nullptr; also nullptr when this is no array.
    const Value* at(std::size_t index) const;

    // Deep comparison, for tests and callers that need it.
    friend bool operator==(const Value& a, const Value& b);

private:
    struct ArrayNode {
        std::vector<Value> elements;
    };
    struct ObjectNode {
        std::vector<Member> members;
    };

    // The order of the alternatives is the order of Kind.
    std::variant<std::monostate, bool, double, std::shared_ptr<const std::string>,
                 std::shared_ptr<const ArrayNode>, std::shared_ptr<const ObjectNode>>
        data_;
};

} // namespace layout
