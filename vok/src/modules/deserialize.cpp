/*
 * Turns a list of parsed nodes into strings, string lists, string maps and lists of such maps, one
 * keyed value at a time. next_key moves the next node that is not a comment into a slot, and a
 * read or skip empties that slot, so each value needs its own next_key first. The typed reads
 * share read_as, which passes a node of the wanted kind to a converter and otherwise builds a
 * mismatch message from a description of the node. Nested sections are handled by running another
 * reader over their nodes. A list without nodes is an error, while one holding only comments
 * simply yields no keys.
 */
#include "vok/deserialize.hpp"

#include "../locate.hpp"
#include "../messages.hpp"
#include "unicode/classes.hpp"
#include "unicode/position.hpp"
#include "unicode/utf8.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace vok {
namespace {

// Leaves the position unset. read_as fills it in for a mismatch, but the error from take keeps
// none, as there is no node to point at.
std::unexpected<Error> fail(std::string_view message) {
    return std::unexpected(Error{std::string(message)});
}

std::unexpected<Error> invalid_type(std::string_view found, std::string_view expected) {
    return std::unexpected(Error{messages::invalid_type(found, expected)});
}

using detail::locate;

// The shortest digits that read back to the same value, written without an
// exponent, and with ".0" when there would be no point.
std::string positional(double value) {
    // Infinities and NaN must leave before the digit handling: to_chars writes them without an
    // exponent, so the search for the e below would find nothing.
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    if (std::isnan(value)) {
        return "NaN";
    }
    // Shortest scientific form: [-]d[.ddd]e(+|-)xx.
    std::array<char, 64> buffer;
    auto end =
        std::to_chars(buffer.begin(), buffer.end(), value, std::chars_format::scientific).ptr;
    std::string_view text(buffer.data(), end);
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    // The point is dropped here and put back later from the exponent, so 1.25e+01 becomes the
    // digits 125 and the exponent 1.
    std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    // std::from_chars accepts a leading minus but not a plus, so without this step the exponent
    // would stay 0.
    if (exp.front() == '+') {
        exp.remove_prefix(1);
    }
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    // Digits before the point.
    long whole = static_cast<long>(exponent) + 1;
    long count = static_cast<long>(digits.size());
    // The value is below 1: 0.05 arrives as 5e-02, whole is -1, and one zero goes between the
    // point and the 5.
    if (whole <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-whole), '0');
        out += digits;
    } else if (whole >= count) {
        // No fraction is left: 1500 arrives as 1.5e+03, so whole is 4, count is 2, and two zeros
        // pad 15 to 1500 before the ".0". Zero has the single digit 0 and whole 1, which gives
        // 0.0.
        out += digits;
        out.append(static_cast<std::size_t>(whole - count), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: 12.5 has the digits 125 and whole 2, which splits
        // them into 12 and 5.
        out += std::string_view(digits).substr(0, static_cast<std::size_t>(whole));
        out += '.';
        out += std::string_view(digits).substr(static_cast<std::size_t>(whole));
    }
    return out;
}

// The string between double quotes, with invisible and combining characters
// escaped so that the message shows exactly what the text holds.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Works on decoded characters rather than bytes, so an escape names a whole code point. Bytes
    // that are not UTF-8 show up as U+FFFD.
    for (char32_t c : unicode::decode_lossy(text)) {
        switch (c) {
        case U'\\':
            out += "\\\\";
            break;
        case U'"':
            out += "\\\"";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (unicode::is_grapheme_extend(c) || !unicode::is_printable(c)) {
                std::array<char, 8> hex;
                auto end =
                    std::to_chars(hex.begin(), hex.end(), static_cast<std::uint32_t>(c), 16).ptr;
                out += "\\u{";
                out.append(hex.data(), end);
                out += '}';
            } else {
                unicode::append_utf8(out, c);
            }
        }
    }
    out += '"';
    return out;
}

// The overloads of found are chosen by the exact type of a node's value, so a new scalar type
// needs its own overload, or it may convert silently to one of these.
std::string found(bool value) {
    std::string s = "boolean `";
    s += value ? "true" : "false";
    s += '`';
    return s;
}
std::string found(std::uint64_t value) {
    std::string s = "integer `";
    s += std::to_string(value);
    s += '`';
    return s;
}
std::string found(double value) {
    std::string s = "floating point `";
    s += positional(value);
    s += '`';
    return s;
}
std::string found(const std::string& value) {
    std::string s = "string ";
    s += quoted(value);
    return s;
}

// How the node reads when another shape is wanted: a scalar is described by
// its value, arrays are sequences, sections are maps. A scalar array asked to
// be a list of something else fails on its first element, which is what
// `first` describes.
struct Found {
    enum class Kind { Scalar, ScalarArray, Section, SectionArray, Comment } kind;
    std::string scalar;      // Scalar: the description
    std::string first;       // ScalarArray: the first element's description
    bool empty_list = false; // ScalarArray, SectionArray: no elements at all
    bool empty = false;      // Section: no nodes; SectionArray: first element has no nodes
};

template <class T>
constexpr bool is_one_of_scalars =
    std::is_same_v<T, BooleanNode> || std::is_same_v<T, StringNode> ||
    std::is_same_v<T, FloatNode> || std::is_same_v<T, IntegerNode>;

template <class T>
constexpr bool is_one_of_scalar_arrays =
    std::is_same_v<T, BooleanArrayNode> || std::is_same_v<T, StringArrayNode> ||
    std::is_same_v<T, FloatArrayNode> || std::is_same_v<T, IntegerArrayNode>;

// Visits the node's alternative and fills only the fields that its kind uses. The braced results
// are positional, so the order of Found's members must not change without changing them too.
Found describe(const VokNode& node) {
    return std::visit(
        [](const auto& n) -> Found {
            using T = std::remove_cvref_t<decltype(n)>;
            if constexpr (is_one_of_scalars<T>) {
                return {Found::Kind::Scalar, found(n.value), {}};
            } else if constexpr (is_one_of_scalar_arrays<T>) {
                if (n.values.empty()) {
                    return {Found::Kind::ScalarArray, {}, {}, true};
                }
                using Element = typename decltype(n.values)::value_type;
                // A std::vector<bool> may hand out a proxy instead of a bool; the cast to the
                // element type makes sure that found(bool) is the overload called.
                return {
                    Found::Kind::ScalarArray, {}, found(static_cast<Element>(n.values.front()))};
            } else if constexpr (std::is_same_v<T, SectionNode>) {
                return {Found::Kind::Section, {}, {}, false, n.nodes.empty()};
            } else if constexpr (std::is_same_v<T, SectionArrayNode>) {
                // The emptiness test has to stand before front(), which is undefined on an empty
                // vector.
                return {Found::Kind::SectionArray,
                        {},
                        {},
                        n.elements.empty(),
                        !n.elements.empty() && n.elements.front().empty()};
            } else {
                return {Found::Kind::Comment, {}, {}};
            }
        },
        node.value);
}

// Reads every value of one section as a string and stops at the first that is not one. The offset
// is where an error about an empty section points; errors about a value point at that value.
std::expected<StringMap, Error> map_from(VokNodeList nodes, std::string_view text,
                                         std::size_t offset) {
    auto reader = VokMapReader::create(std::move(nodes), text, offset);
    if (!reader) {
        return std::unexpected(std::move(reader.error()));
    }
    StringMap map;
    while (std::optional<std::string> key = reader->next_key()) {
        auto value = reader->read_string();
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // A key that occurs twice is not an error here: the later value replaces the earlier one.
        map.insert_or_assign(std::move(*key), std::move(*value));
    }
    return map;
}

// Depth is bounded by the parser, so this recursion is too.
std::expected<void, Error> skip_list(VokNodeList nodes, std::string_view text, std::size_t offset) {
    auto reader = VokMapReader::create(std::move(nodes), text, offset);
    if (!reader) {
        return std::unexpected(std::move(reader.error()));
    }
    while (reader->next_key()) {
        if (auto skipped = reader->skip_value(); !skipped) {
            return skipped;
        }
    }
    return {};
}

const std::string& key_of(const VokNode& node) {
    // Static because the function returns a reference, which must outlive the call even for a
    // comment, which has no key.
    static const std::string none;
    return std::visit(
        [](const auto& n) -> const std::string& {
            using T = std::remove_cvref_t<decltype(n)>;
            if constexpr (std::is_same_v<T, CommentNode>) {
                return none;
            } else if constexpr (std::is_same_v<T, SectionNode>) {
                return n.name;
            } else {
                return n.key;
            }
        },
        node.value);
}

// What a shape is called in messages; a list shape also names the shape of its
// elements, since it reads an array element by element.
struct Wanted {
    std::string_view expected;
    std::optional<std::string_view> element = std::nullopt;
};

// Why a node of another kind does not read in the wanted shape. A list shape
// fails on the first element of an array of another kind, as that element
// would.
std::unexpected<Error> mismatch(const Found& f, const Wanted& wanted) {
    // Returns the error without a position, since Found describes the node but does not say where
    // it stood.
    switch (f.kind) {
    case Found::Kind::Scalar:
        return invalid_type(f.scalar, wanted.expected);
    case Found::Kind::ScalarArray:
        // An array of the integers 1 and 2 read as a string list gives "invalid type: integer `1`,
        // expected a string"; read as a single string it gives "invalid type: sequence, expected a
        // string".
        return wanted.element ? invalid_type(f.first, *wanted.element)
                              : invalid_type(messages::found_sequence, wanted.expected);
    case Found::Kind::SectionArray:
        if (!wanted.element) {
            return invalid_type(messages::found_sequence, wanted.expected);
        }
        // A first element without nodes fails as an empty list would when opened, before its type
        // comes into question.
        return f.empty ? fail(messages::empty_ast)
                       : invalid_type(messages::found_map, *wanted.element);
    case Found::Kind::Section:
        return f.empty ? fail(messages::empty_ast)
                       : invalid_type(messages::found_map, wanted.expected);
    case Found::Kind::Comment:
        break;
    }
    return fail(messages::value_without_key);
}

// The node converted by `convert` (given the node and where its value
// stands) when it is a `Node`; otherwise the mismatch, at the value, except
// that an array without elements is an empty list.
template <class Node, class Convert>
auto read_as(std::expected<VokNode, Error> node, const Wanted& wanted, std::string_view text,
             Convert convert) -> std::invoke_result_t<Convert, Node&, std::size_t> {
    using Result = typename std::invoke_result_t<Convert, Node&, std::size_t>::value_type;
    // A failed take is passed on unchanged, which lets callers write read_as(take(), ...) without
    // checking first.
    if (!node) {
        return std::unexpected(std::move(node.error()));
    }
    // The node is this function's own copy, so converters may move out of it. They must return
    // values and not references into it, as it ends with the call.
    if (auto* n = std::get_if<Node>(&node->value)) {
        return convert(*n, node->value_offset);
    }
    Found f = describe(*node);
    // Has to come before mismatch: an array without elements has no first element to describe. Its
    // declared kind therefore does not matter to a list read, but a read of a single string or map
    // still fails.
    if (wanted.element && f.empty_list) {
        return Result{};
    }
    auto failure = mismatch(f, wanted);
    if (f.kind != Found::Kind::Comment) {
        failure.error().position = locate(text, node->value_offset);
    }
    return failure;
}

} // namespace

namespace detail {

std::string missing_field(std::string_view name) {
    return messages::missing_field(name);
}
std::string duplicate_field(std::string_view name) {
    return messages::duplicate_field(name);
}

} // namespace detail

std::expected<VokMapReader, Error> VokMapReader::create(VokNodeList nodes, std::string_view text,
                                                        std::size_t offset) {
    if (nodes.empty()) {
        return std::unexpected(Error{std::string(messages::empty_ast), locate(text, offset)});
    }
    return VokMapReader(std::move(nodes), text, offset);
}

// The key's offset is kept apart from the node, so this still answers after the value has been
// read, until the next next_key.
std::optional<unicode::Position> VokMapReader::key_position() const {
    return locate(text_, key_offset_);
}

std::optional<unicode::Position> VokMapReader::list_position() const {
    return locate(text_, offset_);
}

// Returns nothing once only comments or no nodes remain. A value that was not read is overwritten
// by the next one, without the check for empty sections that skip_value makes.
std::optional<std::string> VokMapReader::next_key() {
    while (position_ < nodes_.size() &&
           std::holds_alternative<CommentNode>(nodes_[position_].value)) {
        ++position_;
    }
    if (position_ == nodes_.size()) {
        return std::nullopt;
    }
    // Each node is handed out once, so it can move into the slot.
    key_offset_ = nodes_[position_].offset;
    current_ = std::move(nodes_[position_++]);
    // The key is copied into the result, so it stays usable after a read has moved the node away.
    return key_of(*current_);
}

std::expected<VokNode, Error> VokMapReader::take() {
    if (!current_) {
        return fail(messages::value_without_key);
    }
    // Moving from an optional leaves it engaged, so without the reset a second read would get a
    // hollow node instead of the error above.
    VokNode node = std::move(*current_);
    current_.reset();
    return node;
}

std::expected<std::string, Error> VokMapReader::read_string() {
    return read_as<StringNode>(take(), {messages::expected_string}, text_,
                               [](StringNode& s, std::size_t) -> std::expected<std::string, Error> {
                                   return std::move(s.value);
                               });
}

std::expected<std::vector<std::string>, Error> VokMapReader::read_string_list() {
    return read_as<StringArrayNode>(
        take(), {messages::expected_sequence, messages::expected_string}, text_,
        [](StringArrayNode& a, std::size_t) -> std::expected<std::vector<std::string>, Error> {
            return std::move(a.values);
        });
}

std::expected<StringMap, Error> VokMapReader::read_string_map() {
    return read_as<SectionNode>(
        take(), {messages::expected_map}, text_,
        [this](SectionNode& s, std::size_t at) { return map_from(std::move(s.nodes), text_, at); });
}

std::expected<std::vector<StringMap>, Error> VokMapReader::read_string_map_list() {
    return read_as<SectionArrayNode>(
        take(), {messages::expected_sequence, messages::expected_map}, text_,
        [this](SectionArrayNode& a,
               std::size_t at) -> std::expected<std::vector<StringMap>, Error> {
            std::vector<StringMap> maps;
            for (VokNodeList& element : a.elements) {
                // All elements share the offset of the array's value, so an empty element is
                // reported there and not at its own place. The first failing element discards the
                // maps already built.
                auto map = map_from(std::move(element), text_, at);
                if (!map) {
                    return std::unexpected(std::move(map.error()));
                }
                maps.push_back(std::move(*map));
            }
            return maps;
        });
}

// Scalars and scalar arrays are dropped as they are; only sections are walked. Needs a pending key
// like the reads do, and uses it up even when it fails.
std::expected<void, Error> VokMapReader::skip_value() {
    auto node = take();
    if (!node) {
        return std::unexpected(std::move(node.error()));
    }
    if (auto* s = std::get_if<SectionNode>(&node->value)) {
        return skip_list(std::move(s->nodes), text_, node->value_offset);
    }
    if (auto* a = std::get_if<SectionArrayNode>(&node->value)) {
        for (VokNodeList& element : a->elements) {
            if (auto skipped = skip_list(std::move(element), text_, node->value_offset); !skipped) {
                return skipped;
            }
        }
    }
    return {};
}

} // namespace vok
