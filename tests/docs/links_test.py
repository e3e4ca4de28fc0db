"""Every relative link and picture of the README, the guide and the editor notes leads to a file
that exists and, when it names a heading, to a heading of that file (anchors made as the usual
Markdown renderers make them).

    links_test.py <source dir>
    links_test.py <dir> <pattern>...    the pages matching the patterns below <dir>, such as an
                                        installed copy of the guide
"""
import glob
import os
import re
import sys


def anchors(path):
    found = set()
    in_code = False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            in_code = not in_code
        m = re.match(r"^#+\s+(.*)$", line)
        if m and not in_code:
            slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
            found.add(slug)
    return found


def main(root, patterns):
    os.chdir(root)
    patterns = patterns or ["docs/*.md", "README.md", "editors/README.md"]
    pages = []
    for pattern in patterns:
        found = sorted(glob.glob(pattern))
        if not found:
            print(f"no page for {pattern} in {root}")
            return 1
        pages += found
    broken = 0
    checked = 0
    for page in pages:
        text = re.sub(r"```.*?```", "", open(page, encoding="utf-8").read(), flags=re.S)
        text = re.sub(r"`[^`\n]*`", "", text)
        links = re.findall(r"\]\(([^)\s]+)\)", text) + re.findall(r"<img\s[^>]*src=\"([^\"]+)\"", text)
        for link in links:
            if re.match(r"^[a-z]+:", link):
                continue
            checked += 1
            path, _, anchor = link.partition("#")
            target = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(target):
                print(f"{page}: no file for {link}")
                broken += 1
            elif anchor and target.endswith(".md") and anchor not in anchors(target):
                print(f"{page}: no heading for {link}")
                broken += 1
    print(f"{checked} links checked, {broken} broken")
    return 1 if broken or not checked else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
