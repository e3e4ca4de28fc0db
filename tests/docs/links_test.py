"""Every relative link of the README, the guide and the editor notes leads to a file that exists
and, when it names a heading, to a heading of that file (anchors made as the usual Markdown
renderers make them).

    links_test.py <source dir>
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


def main(root):
    os.chdir(root)
    pages = sorted(glob.glob("docs/*.md")) + ["README.md", "editors/README.md"]
    broken = 0
    checked = 0
    for page in pages:
        text = re.sub(r"```.*?```", "", open(page, encoding="utf-8").read(), flags=re.S)
        for link in re.findall(r"\]\(([^)\s]+)\)", text):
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
    sys.exit(main(sys.argv[1]))
