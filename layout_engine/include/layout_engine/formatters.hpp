#pragma once

// Formatters beside the unescaped writer, for a caller to register under the
// names it chooses. The escaping ones write null, numbers and booleans as the
// unescaped writer does and refuse arrays and objects as it does; they differ
// in what they make of a string. The date writer takes a date alone.

#include "layout_engine/engine.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace layout {

// `&`, `<`, `>`, `"` and `'` as character references, so that a value is
// only text in HTML, between tags and inside quoted attributes alike.
Formatter html_escaper();

// Every byte but the unreserved letters, digits and `-._~` as `%XX`, so that
// a value is one component of a URL (a path segment, a query value).
Formatter url_encoder();

// The same five characters as for HTML, `'` as `&apos;`, and without the
// controls XML cannot hold (append_xml_escaped).
Formatter xml_escaper();

// A date written `YYYY-MM-DD` as `1 December 2026`; anything else fails.
Formatter date_writer();

// The text percent-encoded into out as url_encoder writes it, the bytes of
// `also_kept` (such as "/" for a path) kept as they are.
void append_percent_encoded(std::string_view text, std::string& out,
                            std::string_view also_kept = {});

// The text escaped for HTML into out, as html_escaper writes it.
void append_html_escaped(std::string_view text, std::string& out);

// The text escaped for XML into out, with the characters XML cannot hold
// at all (controls other than tab and line breaks) left out.
void append_xml_escaped(std::string_view text, std::string& out);

// The English form of an ISO date, "1 December 2026", or nothing when the
// text is not a valid date written `YYYY-MM-DD`.
std::optional<std::string> long_date(std::string_view iso);

} // namespace layout
