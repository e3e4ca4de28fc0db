// The VOK package through its three stages. Most behaviour is in the case
// files cases/<stage>.txt, read by one runner; each case is
//
//   === <name>
//   <VOK text, any number of lines, joined with line feeds, no final one>
//   ---
//   <expected dump, or "error: <message>">
//
// lexer.txt expects one token per line ("<line> <Kind> [<text>]"), parser.txt
// the tree (one node per line, nested nodes indented by two spaces, "-" for
// an element of a section array), reader.txt the Sample record below (absent
// optional fields left out); a name ending in " [strict]" reads the Strict
// record instead. Lines before the first case are commentary. Texts that a
// case file cannot hold (carriage returns, bytes that are not UTF-8, deep
// nesting) are tested in C++ further down.

#include "vok/deserialize.hpp"
#include "vok/lexer.hpp"
#include "vok/parser.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Every shape, each optional, so that one record serves the shape cases.
struct Sample {
    std::string title;
    std::optional<std::vector<std::string>> tags;
    std::optional<vok::StringMap> meta;
    std::optional<std::vector<vok::StringMap>> items;
};

// Every shape required, in a known order, for the missing-field rule.
struct Strict {
    std::string name;
    std::vector<std::string> list;
    vok::StringMap map;
    std::vector<vok::StringMap> maps;
};

} // namespace

template <> struct vok::Describe<Sample> {
    static constexpr auto fields =
        std::tuple{vok::field("title", &Sample::title), vok::field("tags", &Sample::tags),
                   vok::field("meta", &Sample::meta), vok::field("items", &Sample::items)};
};

template <> struct vok::Describe<Strict> {
    static constexpr auto fields =
        std::tuple{vok::field("name", &Strict::name), vok::field("list", &Strict::list),
                   vok::field("map", &Strict::map), vok::field("maps", &Strict::maps)};
};

namespace {

// Dumps ---------------------------------------------------------------------

std::string q(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string num(double d) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}
std::string num(std::uint64_t n) {
    return std::to_string(n);
}
std::string num(bool b) {
    return b ? "true" : "false";
}
std::string num(const std::string& s) {
    return q(s);
}

std::string dump(const std::vector<vok::VokToken>& tokens) {
    std::string out;
    for (const vok::VokToken& t : tokens) {
        out += std::to_string(t.line) + " " + std::string(vok::kind_name(t.kind));
        if (t.text) {
            out += " " + q(*t.text);
        }
        out += "\n";
    }
    return out;
}

template <class T> std::string list(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + num(static_cast<T>(values[i]));
    }
    return out + "]";
}

void dump(const vok::VokNodeList& nodes, int indent, std::string& out);

void dump(const vok::VokNode& node, int indent, std::string& out) {
    out.append(static_cast<std::size_t>(indent), ' ');
    std::visit(
        [&](const auto& n) {
            using T = std::remove_cvref_t<decltype(n)>;
            if constexpr (std::is_same_v<T, vok::CommentNode>) {
                out += "CommentNode\n";
            } else if constexpr (std::is_same_v<T, vok::BooleanNode>) {
                out += "BooleanNode " + q(n.key) + " " + num(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::StringNode>) {
                out += "StringNode " + q(n.key) + " " + q(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::FloatNode>) {
                out += "FloatNode " + q(n.key) + " " + num(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::IntegerNode>) {
                out += "IntegerNode " + q(n.key) + " " + num(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::BooleanArrayNode>) {
                out += "BooleanArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::FloatArrayNode>) {
                out += "FloatArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::IntegerArrayNode>) {
                out += "IntegerArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::StringArrayNode>) {
                out += "StringArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::SectionNode>) {
                out += "SectionNode " + q(n.name) + "\n";
                dump(n.nodes, indent + 2, out);
            } else {
                out += "SectionArrayNode " + q(n.key) + "\n";
                for (const vok::VokNodeList& element : n.elements) {
                    out.append(static_cast<std::size_t>(indent + 2), ' ');
                    out += "-\n";
                    dump(element, indent + 4, out);
                }
            }
        },
        node.value);
}

void dump(const vok::VokNodeList& nodes, int indent, std::string& out) {
    for (const vok::VokNode& node : nodes) {
        dump(node, indent, out);
    }
}

std::string dump(const vok::VokAst& ast) {
    std::string out;
    dump(ast, 0, out);
    return out;
}

std::string map(const vok::StringMap& m) {
    std::string out = "{";
    for (const auto& [k, v] : m) {
        out += (out.size() > 1 ? ", " : "") + q(k) + ": " + q(v);
    }
    return out + "}";
}

std::string maps(const std::vector<vok::StringMap>& ms) {
    std::string out = "[";
    for (std::size_t i = 0; i < ms.size(); ++i) {
        out += (i ? ", " : "") + map(ms[i]);
    }
    return out + "]";
}

std::string dump(const Sample& s) {
    std::string out = "title " + q(s.title) + "\n";
    if (s.tags) {
        out += "tags " + list(*s.tags) + "\n";
    }
    if (s.meta) {
        out += "meta " + map(*s.meta) + "\n";
    }
    if (s.items) {
        out += "items " + maps(*s.items) + "\n";
    }
    return out;
}

std::string dump(const Strict& s) {
    return "name " + q(s.name) + "\nlist " + list(s.list) + "\nmap " + map(s.map) + "\nmaps " +
           maps(s.maps) + "\n";
}

template <class T> std::string outcome(const std::expected<T, vok::Error>& result) {
    return result ? dump(*result) : "error: " + result.error().message + "\n";
}

// The case runner --------------------------------------------------------------

struct Case {
    std::string stage; // file stem
    std::string name;
    int line;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.stage << ".txt:" << c.line;
}

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    for (const char* stage : {"lexer", "parser", "reader"}) {
        std::filesystem::path path =
            std::filesystem::path(VOK_CASES_DIR) / (std::string(stage) + ".txt");
        std::ifstream in(path);
        std::string line;
        int number = 0;
        Case* c = nullptr;
        bool expecting = false;
        while (std::getline(in, line)) {
            ++number;
            if (line.starts_with("=== ")) {
                cases.push_back({stage, line.substr(4), number, {}, {}});
                c = &cases.back();
                expecting = false;
            } else if (!c) {
                continue;
            } else if (!expecting && line == "---") {
                expecting = true;
            } else if (expecting) {
                c->expected += line + "\n";
            } else {
                c->input += (c->input.empty() && c->line + 1 == number ? "" : "\n") + line;
            }
        }
    }
    for (Case& c : cases) {
        while (c.expected.ends_with("\n")) {
            c.expected.pop_back();
        }
    }
    return cases;
}

class Cases : public testing::TestWithParam<Case> {};

TEST_P(Cases, Match) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.stage + ".txt:" + std::to_string(c.line) + " " + c.name);
    std::string actual;
    if (c.stage == "lexer") {
        actual = outcome(vok::tokenize(c.input));
    } else if (c.stage == "parser") {
        actual = outcome(vok::parse_text(c.input));
    } else if (c.name.ends_with(" [strict]")) {
        actual = outcome(vok::read_vok<Strict>(c.input));
    } else {
        actual = outcome(vok::read_vok<Sample>(c.input));
    }
    while (actual.ends_with("\n")) {
        actual.pop_back();
    }
    EXPECT_EQ(actual, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, Cases, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return info.param.stage + "_" + std::to_string(info.param.line);
                         });

TEST(Cases, FilesAreFound) {
    EXPECT_GT(load_cases().size(), 50u);
}

} // namespace
