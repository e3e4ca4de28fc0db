#pragma once

// Shared body of the three VOK targets: the input is read as VOK text into
// one record. A record that was read holds only UTF-8 (bytes that are not
// UTF-8 are read as U+FFFD), and written back as VOK it reads back the same:
// every string, list and map survives a round trip.

#include "check.hpp"
#include "vok/deserialize.hpp"
#include "vok/lexer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace fuzz {

// Strings read from VOK never hold a double quote, so quoting is enough.
inline void write_vok(std::string& out, const std::string& s) {
    require(unicode::is_valid(s));
    out += '"';
    out += s;
    out += '"';
}

inline void write_vok(std::string& out, const std::vector<std::string>& list) {
    out += "[";
    for (const std::string& s : list) {
        write_vok(out, s);
        out += ", ";
    }
    out += "]";
}

// The comment keeps an empty map readable: a section must hold a node.
inline void write_vok(std::string& out, const vok::StringMap& map) {
    out += "| # map\n";
    for (const auto& [key, value] : map) {
        write_vok(out, key);
        out += " >~< ";
        write_vok(out, value);
        out += "\n";
    }
    out += "|";
}

inline void write_vok(std::string& out, const std::vector<vok::StringMap>& maps) {
    out += "[ ";
    for (const vok::StringMap& map : maps) {
        write_vok(out, map);
        out += ", ";
    }
    out += "]";
}

template <class Record> std::string write_record(const Record& record) {
    std::string out;
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                const auto& member = record.*(f.member);
                auto entry = [&](const auto& value) {
                    write_vok(out, std::string(f.key));
                    out += " >~< ";
                    write_vok(out, value);
                    out += "\n";
                };
                if constexpr (requires { member.has_value(); }) {
                    if (member) {
                        entry(*member);
                    }
                } else {
                    entry(member);
                }
            };
            (one(field), ...);
        },
        vok::Describe<Record>::fields);
    return out;
}

template <class Record> bool same_record(const Record& a, const Record& b) {
    return std::apply([&](const auto&... f) { return ((a.*(f.member) == b.*(f.member)) && ...); },
                      vok::Describe<Record>::fields);
}

// The lexer reads valid UTF-8 in place and decodes any other text first. A
// comment holding a byte that is not UTF-8, added on a line of its own,
// sends the same text down the decoding road: the tokens before it, with
// their positions, and any failure must not change.
inline void require_same_lexing_roads(std::string_view text) {
    if (text.empty()) {
        return;
    }
    auto in_place = vok::tokenize(text);
    std::string decoded_text(text);
    decoded_text += "\n#\xFF";
    auto decoded = vok::tokenize(decoded_text);
    if (!in_place) {
        require(!decoded && decoded.error().message == in_place.error().message &&
                decoded.error().position == in_place.error().position);
        return;
    }
    require(decoded && decoded->size() == in_place->size() + 1);
    require(std::equal(in_place->begin(), in_place->end(), decoded->begin()));
    require(decoded->back().kind == vok::VokTokenKind::UserComment);
}

template <class Record> int read_into(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    require_same_lexing_roads(text);
    auto record = vok::read_vok<Record>(text);
    if (!record) {
        require_message(record.error().message);
        return 0;
    }
    const std::string written = write_record(*record);
    auto again = vok::read_vok<Record>(written);
    require(again.has_value());
    require(same_record(*record, *again));
    return 0;
}

} // namespace fuzz
