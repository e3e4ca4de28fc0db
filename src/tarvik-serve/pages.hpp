#pragma once

// The HTML the preview adds to a site or answers with itself: the script
// that reloads an open page after a rebuild, the page of a failed build and
// the page for a path the site does not have.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik::serve {

// Where the script listens for rebuilds (server-sent events).
inline constexpr std::string_view events_path = "/__tarvik/events";
// The shared worker that holds one event stream for every tab of a browser:
// a browser opens few connections to one host, and a stream per tab would
// leave the seventh tab waiting for one.
inline constexpr std::string_view worker_path = "/__tarvik/worker.js";

// Names this run of the server; every message of the event stream carries it
// as its id, so that a page left open while the server was restarted (and
// the site perhaps changed) reloads once the new one answers.
const std::string& run_id();

// The script for a page served from build `generation`: it listens on the
// event stream, whose every message is the number of the latest build and
// perhaps the pages that build changed, and reloads the page as soon as a
// later build changed it, may have changed it, or is another run's. So a
// rebuild that lands between serving the page and opening the stream still
// reloads it when it changed the page. Where the browser has shared workers, the tabs share the
// worker's stream; elsewhere each tab opens its own.
std::string reload_script(std::uint64_t generation);

// The shared worker's script.
std::string worker_script();

// `html` with the script inserted before its last "</body>" (in any case),
// or appended when it has none.
std::string with_reload_script(std::string_view html, std::uint64_t generation);

// Text made safe inside HTML elements and attribute values.
std::string escape_html(std::string_view text);

// The answer while the last build failed: the problems as the terminal shows
// them, which the caller gives as ready HTML.
std::string failure_page(std::string_view problems_html);

std::string not_found_page(std::string_view path);

// The answer before the first build has ended; it reloads once it has.
std::string building_page();

} // namespace tarvik::serve
