#include "pages.hpp"

#include "layout_engine/formatters.hpp"
#include "unicode/ascii.hpp"

#include <chrono>
#include <unistd.h>

namespace tarvik::serve {
namespace {

// The start of the last "</body" in any mix of case, or npos.
std::size_t last_body_end(std::string_view html) {
    constexpr std::string_view tag = "</body";
    // Without this check the unsigned subtraction below would wrap around for a text shorter than
    // the tag.
    if (html.size() < tag.size()) {
        return std::string_view::npos;
    }
    // Searches backwards so that the last match wins. The index starts one too high because the
    // condition lowers it before the body runs: with 10 characters and a tag of 6 it starts at 5,
    // and the first comparison is at 4. Testing before lowering also ends the loop after 0, where
    // an unsigned index could not go negative.
    for (std::size_t at = html.size() - tag.size() + 1; at-- > 0;) {
        if (unicode::equal_ignoring_ascii_case(html.substr(at, tag.size()), tag)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The look of the pages the server makes itself.
constexpr char page_style[] =
    "<style>body{font:16px/1.5 system-ui,sans-serif;margin:2rem auto;max-width:60rem;"
    "padding:0 1rem;color:#1d1d1f}h1{font-size:1.4rem}pre{background:#fff4f4;"
    "border-left:4px solid #c62828;padding:1rem;overflow-x:auto;font:14px/1.45 "
    "ui-monospace,monospace;white-space:pre}code{font:inherit}</style>";

// The start of a page the server makes itself, up to its body.
std::string page_start(std::string_view title) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
    page += title;
    page += "</title>";
    page += page_style;
    page += "</head><body>";
    return page;
}

} // namespace

const std::string& run_id() {
    static const std::string id = [] {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) +
               "-" + std::to_string(::getpid());
    }();
    return id;
}

std::string reload_script(std::uint64_t generation) {
    std::string script = "<script>(()=>{const built=\"";
    script += std::to_string(generation);
    script += "\",run=\"";
    script += run_id();
    // A message is a build's number, perhaps with a line of the pages it
    // changed. A page reloads for the build after the one it knows when that
    // build lists it, and for any later one without a list or past a build
    // it missed. A page restored from the back-forward cache has missed the
    // messages meanwhile, and has told the worker it went.
    script +=
        "\";let known=Number(built);const mine=()=>{const "
        "p=decodeURIComponent(location.pathname).slice(1);"
        "return p===\"\"||p.endsWith(\"/\")?[p+\"index.html\"]:[p,p+\"/index.html\"];};"
        "const stale=(data,r)=>{if(r!==run)return true;const[b,c]=String(data).split(\"\\n\");"
        "const n=Number(b);if(!(n>known))return false;const next=n===known+1;known=n;"
        "if(!next||c===undefined)return true;try{const changed=c.split(\" \")"
        ".map(decodeURIComponent);return mine().some((p)=>changed.includes(p));}"
        "catch(e){return true;}};"
        "addEventListener(\"pageshow\",(e)=>{if(e.persisted)location.reload();});"
        "if(typeof SharedWorker===\"function\"){try{const w=new SharedWorker(\"";
    script += worker_path;
    script += "\");w.port.onmessage=(e)=>{if(stale(e.data.built,e.data.run))location.reload();};"
              "addEventListener(\"pagehide\",()=>w.port.postMessage(\"gone\"));"
              "w.port.start();return;}catch(e){}}const events=new EventSource(\"";
    script += events_path;
    script += "\");events.onmessage=(e)=>{if(stale(e.data,e.lastEventId)){events.close();"
              "location.reload();}};})();</script>";
    return script;
}

std::string worker_script() {
    std::string script = "const ports=new Set();let last=null;const events=new EventSource(\"";
    script += events_path;
    script += "\");events.onmessage=(e)=>{last={built:e.data,run:e.lastEventId};"
              "for(const p of ports)p.postMessage(last);};"
              "onconnect=(c)=>{const p=c.ports[0];ports.add(p);"
              "p.onmessage=(m)=>{if(m.data===\"gone\")ports.delete(p);};"
              "if(last)p.postMessage(last);};\n";
    return script;
}

std::string with_reload_script(std::string_view html, std::uint64_t generation) {
    std::string script = reload_script(generation);
    std::size_t at = last_body_end(html);
    if (at == std::string_view::npos) {
        at = html.size();
    }
    std::string out;
    out.reserve(html.size() + script.size());
    out += html.substr(0, at);
    out += script;
    out += html.substr(at);
    return out;
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    layout::append_html_escaped(text, out);
    return out;
}

// The problems go in as they are, so the caller must have escaped any text within them.
std::string failure_page(std::string_view problems_html) {
    std::string page = page_start("Build failed");
    page += "<h1>The site does not build</h1>\n";
    page += problems_html;
    page += "\n<p>This page reloads by itself once the project builds again.</p></body></html>\n";
    return page;
}

std::string building_page() {
    std::string page = page_start("Building");
    page += "<h1>The site is being built</h1><p>This page shows it as soon as it is "
            "ready.</p></body></html>\n";
    return with_reload_script(page, 0);
}

std::string not_found_page(std::string_view path) {
    std::string page = page_start("Not found");
    page += "<h1>Not found</h1><p>The site has nothing at <code>";
    // The path comes from the request, so it is escaped before it becomes part of the page.
    page += escape_html(path);
    page += "</code>.</p></body></html>\n";
    return page;
}

} // namespace tarvik::serve
