#pragma once

// Typed reading: VOK text into a record that names its fields once.
//
//   struct Config { std::string dist_dir; std::optional<std::vector<std::string>> copy_files; };
//   template <> struct vok::Describe<Config> {
//       static constexpr auto fields = std::tuple{vok::field("dist_dir", &Config::dist_dir),
//                                                 vok::field("copy_files", &Config::copy_files)};
//   };
//   auto config = vok::read_vok<Config>(text);
//
// A member's type gives the shape of its value: std::string, std::vector<std::string>,
// StringMap or std::vector<StringMap>; wrapped in std::optional the field is optional and
// stays empty when no entry fills it, otherwise it is required. Keys that name no field are
// skipped. The record must be default-constructible.
//
// Errors stand where the reading failed in the text: a value of the wrong
// shape at that value, a duplicate field at its second key, a missing field
// at the first statement of the text, an empty section at its "|" (an empty element of
// a section array at the array's "["), and errors of the lexer and parser
// where they place them.

#include "vok/error.hpp"
#include "vok/parser.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vok {

using StringMap = std::map<std::string, std::string, std::less<>>;

template <class Record, class Member> struct Field {
    std::string_view key;
    Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member};
}

// Specialised once per record with `static constexpr auto fields = std::tuple{field(...), ...}`
// in declaration order; the order decides which missing field is reported.
template <class Record> struct Describe;

// One node list (a whole tree, a section, or one element of a section array)
// seen as a sequence of key and value entries. Comments are passed over. Each
// value is read in the shape its caller wants, or skipped, once its key has
// been handed out.
class VokMapReader {
public:
    // Fails with "AST cannot be empty." for a list without nodes. `text` is
    // the text the nodes were parsed from, and `offset` where the list stands
    // in it (a whole tree at its first node, a section at its opener); errors
    // are located in it, and carry no position without it.
    static std::expected<VokMapReader, Error> create(VokNodeList nodes, std::string_view text = {},
                                                     std::size_t offset = 0);

    // The key of the next entry, or nothing after the last one.
    std::optional<std::string> next_key();

    std::expected<std::string, Error> read_string();
    std::expected<std::vector<std::string>, Error> read_string_list();
    std::expected<StringMap, Error> read_string_map();
    std::expected<std::vector<StringMap>, Error> read_string_map_list();
    // Discards the value; nested sections are still checked for emptiness.
    std::expected<void, Error> skip_value();

    // Where the key handed out last stands, and where the list does.
    std::optional<unicode::Position> key_position() const;
    std::optional<unicode::Position> list_position() const;

private:
    VokMapReader(VokNodeList nodes, std::string_view text, std::size_t offset)
        : nodes_(std::move(nodes)), text_(text), offset_(offset) {}
    std::expected<VokNode, Error> take();

    VokNodeList nodes_;
    std::size_t position_ = 0;
    std::optional<VokNode> current_; // the node whose key was handed out last
    std::string_view text_;
    std::size_t offset_;
    std::size_t key_offset_ = 0;
};

namespace detail {

std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);

template <class T> struct Shape {
    static_assert(sizeof(T) == 0, "a VOK field is a string, a list of strings, a StringMap or a "
                                  "list of StringMap, optionally wrapped in std::optional");
};
template <> struct Shape<std::string> {
    static auto read(VokMapReader& r) { return r.read_string(); }
};
template <> struct Shape<std::vector<std::string>> {
    static auto read(VokMapReader& r) { return r.read_string_list(); }
};
template <> struct Shape<StringMap> {
    static auto read(VokMapReader& r) { return r.read_string_map(); }
};
template <> struct Shape<std::vector<StringMap>> {
    static auto read(VokMapReader& r) { return r.read_string_map_list(); }
};

template <class T> struct Member {
    using value_type = T;
    static constexpr bool optional = false;
};
template <class T> struct Member<std::optional<T>> {
    using value_type = T;
    static constexpr bool optional = true;
};

template <class F> struct FieldMember;
template <class Record, class M> struct FieldMember<Field<Record, M>> { using type = M; };

template <class Record> using Fields = std::remove_cvref_t<decltype(Describe<Record>::fields)>;
template <class Record, std::size_t I>
using MemberType = typename FieldMember<std::tuple_element_t<I, Fields<Record>>>::type;

// Reads the current value in the shape of field I and stores it.
template <class Record, std::size_t I>
std::expected<void, Error> fill(Record& record, VokMapReader& reader) {
    auto value = Shape<typename Member<MemberType<Record, I>>::value_type>::read(reader);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    record.*(std::get<I>(Describe<Record>::fields).member) = std::move(*value);
    return {};
}

// The description turned into a table the record rule can loop over.
template <class Record> struct Entry {
    std::string_view key;
    bool optional;
    std::expected<void, Error> (*fill)(Record&, VokMapReader&);
};

template <class Record, std::size_t... I> constexpr auto make_entries(std::index_sequence<I...>) {
    return std::array<Entry<Record>, sizeof...(I)>{
        Entry<Record>{std::get<I>(Describe<Record>::fields).key,
                      Member<MemberType<Record, I>>::optional, &fill<Record, I>}...};
}

template <class Record>
inline constexpr auto
    entries = make_entries<Record>(std::make_index_sequence<std::tuple_size_v<Fields<Record>>>{});

template <class Record> std::expected<Record, Error> read_record(VokMapReader& reader) {
    constexpr auto& table = entries<Record>;
    Record record{};
    std::array<bool, table.size()> filled{};
    while (std::optional<std::string> key = reader.next_key()) {
        auto entry = std::ranges::find(table, std::string_view(*key), &Entry<Record>::key);
        if (entry == table.end()) {
            if (auto skipped = reader.skip_value(); !skipped) {
                return std::unexpected(std::move(skipped.error()));
            }
            continue;
        }
        auto i = static_cast<std::size_t>(entry - table.begin());
        if (filled[i]) {
            return std::unexpected(Error{duplicate_field(entry->key), reader.key_position()});
        }
        if (auto read = entry->fill(record, reader); !read) {
            return std::unexpected(std::move(read.error()));
        }
        filled[i] = true;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!filled[i] && !table[i].optional) {
            return std::unexpected(Error{missing_field(table[i].key), reader.list_position()});
        }
    }
    return record;
}

} // namespace detail

template <class Record> std::expected<Record, Error> read_vok(std::string_view text) {
    auto ast = parse_text(text);
    if (!ast) {
        return std::unexpected(std::move(ast.error()));
    }
    // The text's first statement (or comment) is where the list stands.
    const std::size_t start = ast->empty() ? 0 : ast->front().offset;
    auto reader = VokMapReader::create(std::move(*ast), text, start);
    if (!reader) {
        return std::unexpected(std::move(reader.error()));
    }
    return detail::read_record<Record>(*reader);
}

} // namespace vok
