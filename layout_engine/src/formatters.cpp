// The value writers: the plain one, and the escaping and date ones built on it.

#include "layout_engine/formatters.hpp"

#include "messages.hpp"
#include "program.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace layout {

namespace {

// The conversion to long long is reached only below 2^53, where it loses nothing, so 3.0 gives "3"
// and -0.0 gives "0". NaN fails the equality test and infinity the range test, so both go to the
// floating-point overload. That one writes the shortest digits that read back as the same double,
// such as "0.1", which fit well within the 64 characters.
void write_number(double n, std::string& out) {
    char buffer[64];
    std::to_chars_result r{};
    // Whole numbers read as integers ("3", not "3e+00"), as far as a double
    // holds them exactly.
    if (std::trunc(n) == n && std::fabs(n) < 9007199254740992.0) {
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(n));
    } else {
        r = std::to_chars(buffer, buffer + sizeof buffer, n);
    }
    out.append(buffer, r.ptr);
}

// A writer that treats strings its own way and every other kind as the
// plain writer does.
template <class WriteString> Formatter for_strings(WriteString write_string) {
    // The callable is captured by value, so the returned Formatter doesn't depend on anything
    // local to this function.
    return [write_string](const Value& v, std::string& out) -> std::expected<void, std::string> {
        // Arrays and objects go this way too, so every writer built here reports the same
        // not_printable failure for them.
        if (v.kind() != Value::Kind::String) {
            return write_unescaped(v, out);
        }
        return write_string(v.as_string(), out);
    };
}

// Which bytes are replaced, and by what: a reference, or nothing for the
// controls XML cannot hold. Runs of bytes that stay as they are are copied
// at once, since a feed escapes whole page bodies.
struct Escapes {
    // Indexed by byte value. An empty entry is ambiguous, as it stands both for a byte that is
    // kept and for one that is dropped; `special` tells the two apart.
    std::array<std::string_view, 256> replacement{};
    std::array<bool, 256> special{};
};

// Builds a table at compile time. The entries are views, so the text passed as `apostrophe` must
// outlive the table, as a string literal does.
constexpr Escapes escapes(std::string_view apostrophe, bool drop_controls) {
    Escapes e;
    auto set = [&](unsigned char c, std::string_view r) {
        e.replacement[c] = r;
        e.special[c] = true;
    };
    set('&', "&amp;");
    set('<', "&lt;");
    set('>', "&gt;");
    set('"', "&quot;");
    set('\'', apostrophe);
    if (drop_controls) {
        for (unsigned c = 0; c < 0x20; ++c) {
            // Tab, newline and carriage return are the control characters below 0x20 that XML 1.0
            // allows, so they stay; the other 29 get an empty replacement.
            if (c != '\t' && c != '\n' && c != '\r') {
                set(static_cast<unsigned char>(c), "");
            }
        }
    }
    return e;
}

constexpr Escapes html_escapes = escapes("&#39;", false);
constexpr Escapes xml_escapes = escapes("&apos;", true);

// `run` is the start of the bytes not yet copied. For "a<b" the loop stops at index 1, appends "a"
// and then "&lt;", and sets `run` to 2; the append after the loop adds "b".
void append_escaped(std::string_view text, std::string& out, const Escapes& e) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, and a byte of a multi-byte UTF-8 character would then give a
        // negative index into the tables.
        auto c = static_cast<unsigned char>(text[i]);
        if (e.special[c]) {
            out.append(text.data() + run, i - run);
            out += e.replacement[c];
            run = i + 1;
        }
    }
    // The tail after the last replaced byte, or the whole text if nothing was replaced. It is
    // empty when the text ends in a replaced byte.
    out.append(text.data() + run, text.size() - run);
}

// The unreserved characters of a URI. The explicit ranges keep the answer independent of the
// locale, which isalnum would not.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

constexpr std::array<std::string_view, 12> month_names = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

// Appends to `out` and never clears it. On failure `out` is left as it was, since the array and
// object cases write nothing before the error is returned.
std::expected<void, std::string> write_unescaped(const Value& v, std::string& out) {
    switch (v.kind()) {
    case Value::Kind::Null:
        // Null counts as success and prints nothing.
        return {};
    case Value::Kind::Boolean:
        out += v.as_bool() ? "true" : "false";
        return {};
    case Value::Kind::Number:
        write_number(v.as_number(), out);
        return {};
    case Value::Kind::String:
        out += v.as_string();
        return {};
    case Value::Kind::Array:
    case Value::Kind::Object:
        break;
    }
    return std::unexpected(std::string(messages::not_printable));
}

Formatter unescaped_writer() {
    return write_unescaped;
}

Formatter html_escaper() {
    return for_strings(
        [](std::string_view s, std::string& out) -> std::expected<void, std::string> {
            append_html_escaped(s, out);
            return {};
        });
}

Formatter xml_escaper() {
    return for_strings(
        [](std::string_view s, std::string& out) -> std::expected<void, std::string> {
            append_xml_escaped(s, out);
            return {};
        });
}

Formatter url_encoder() {
    return for_strings(
        [](std::string_view s, std::string& out) -> std::expected<void, std::string> {
            append_percent_encoded(s, out);
            return {};
        });
}

// Works byte by byte, so a character of several bytes becomes several escapes: "é" in UTF-8 gives
// "%C3%A9". Characters in `also_kept` pass through unchanged in addition to the unreserved ones.
void append_percent_encoded(std::string_view text, std::string& out, std::string_view also_kept) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || also_kept.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            // High half of the byte first, then the low half: a space, 0x20, becomes "%20". With
            // an unsigned `c` both indexes stay within 0 to 15.
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

Formatter date_writer() {
    return [](const Value& v, std::string& out) -> std::expected<void, std::string> {
        std::optional<std::string> date;
        if (v.kind() == Value::Kind::String) {
            date = long_date(v.as_string());
        }
        // Reached for a string that long_date rejects and for every other kind. Only a string is
        // shown with its text; the rest are named by kind.
        if (!date) {
            switch (v.kind()) {
            case Value::Kind::String:
                return std::unexpected(messages::not_a_date(messages::quoted(v.as_string())));
            case Value::Kind::Null:
                return std::unexpected(messages::not_a_date("null"));
            case Value::Kind::Boolean:
                return std::unexpected(messages::not_a_date("a boolean"));
            case Value::Kind::Number:
                return std::unexpected(messages::not_a_date("a number"));
            default:
                return std::unexpected(messages::not_a_date("an array or object"));
            }
        }
        out += *date;
        return {};
    };
}

void append_html_escaped(std::string_view text, std::string& out) {
    append_escaped(text, out, html_escapes);
}

void append_xml_escaped(std::string_view text, std::string& out) {
    append_escaped(text, out, xml_escapes);
}

// Turns "2024-02-29" into "29 February 2024" and returns nullopt for anything that isn't a real
// calendar day in exactly this form.
std::optional<std::string> long_date(std::string_view iso) {
    // The length test comes first, because the fixed indexes here and in the calls to `number`
    // rely on there being ten characters.
    if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') {
        return std::nullopt;
    }
    // Accepts digits only, so signs and spaces are refused. At most four digits are read, so the
    // value can't exceed 9999 or overflow.
    auto number = [&](std::size_t at, std::size_t n) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (iso[i] < '0' || iso[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(iso[i] - '0');
        }
        return value;
    };
    auto year = number(0, 4);
    auto month = number(5, 2);
    auto day = number(8, 2);
    // The month must be known to lie within 1 to 12 before it indexes `days` and `month_names`
    // below.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) {
        return std::nullopt;
    }
    constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned last = days[*month - 1] + (*month == 2 && is_leap(*year) ? 1 : 0);
    if (*day > last) {
        return std::nullopt;
    }
    // Going through the number drops leading zeros, so "2024-03-05" gives "5 March 2024".
    std::string s = std::to_string(*day);
    s += ' ';
    s += month_names[*month - 1];
    s += ' ';
    s += std::to_string(*year);
    return s;
}

} // namespace layout
