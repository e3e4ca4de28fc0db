"""The starter site of examples/starter, built and checked as a user would: it builds, tarvik-check
finds no problem in it, its sitemap lists every page, its home page shows the five newest posts,
and (with `feed`) its feed reads in feedparser with every entry whole, newest first.

    starter_test.py site <tarvik> <tarvik-check> <source dir>
    starter_test.py feed <tarvik> <source dir>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77


class NoMarkdown(Exception):
    """The pages of the starter are Markdown, which a build without its reader cannot read."""


def built_copy(tarvik, source, work):
    site = os.path.join(work, "site")
    shutil.copytree(os.path.join(source, "examples", "starter"), site)
    shutil.rmtree(os.path.join(site, "dist"), ignore_errors=True)
    run = subprocess.run([tarvik, "build", site], capture_output=True, text=True)
    if "reads no Markdown" in run.stderr:
        raise NoMarkdown(run.stderr.strip())
    assert run.returncode == 0 and run.stdout == f'Project at path "{site}" built.\n', run
    if not os.path.exists(os.path.join(site, "dist", "index.html")):
        raise NoMarkdown("this build makes no pages of Markdown files")
    return site


def base_url(site):
    text = open(os.path.join(site, "config.vok"), encoding="utf-8").read()
    return re.search(r'"base_url" >~< "([^"]*)"', text).group(1)


def posts(site):
    return sorted(name[:-3] for name in os.listdir(os.path.join(site, "blog")) if name.endswith(".md"))


def check_site(tarvik, check, source, work):
    site = built_copy(tarvik, source, work)
    fresh = os.path.join(work, "fresh")
    shutil.copytree(os.path.join(source, "examples", "starter"), fresh)
    shutil.rmtree(os.path.join(fresh, "dist"), ignore_errors=True)
    run = subprocess.run([check, fresh], capture_output=True, text=True)
    assert run.returncode == 0 and re.fullmatch(r"No problems in \d+ pages\.\n", run.stdout), run

    dist = os.path.join(site, "dist")
    base = base_url(site)
    pages = set()
    for root, _, files in os.walk(dist):
        if "index.html" in files:
            below = os.path.relpath(root, dist)
            pages.add(base if below == "." else base + below + "/")
    locs = {
        loc.text
        for loc in ET.parse(os.path.join(dist, "sitemap.xml")).getroot().iter(
            "{http://www.sitemaps.org/schemas/sitemap/0.9}loc")
    }
    assert locs == pages, (locs ^ pages)
    assert len(posts(site)) >= 8, posts(site)

    home = open(os.path.join(dist, "index.html"), encoding="utf-8").read()
    listed = re.findall(r'<li><a href="/blog/([^"]+)">', home)
    assert listed == posts(site)[::-1][:5], listed
    assert os.path.exists(os.path.join(dist, "404.html"))
    assert os.path.exists(os.path.join(dist, "css", "style.css"))


def check_feed(tarvik, source, work):
    try:
        import feedparser
    except ImportError:
        print("feedparser is not installed: skipped")
        return SKIP
    site = built_copy(tarvik, source, work)
    feed = feedparser.parse(os.path.join(site, "dist", "blog", "feed.xml"))
    assert not feed.bozo, feed.bozo_exception
    base = base_url(site)
    assert feed.feed.link == base + "blog/", feed.feed.link
    names = posts(site)[::-1]
    assert [entry.link for entry in feed.entries] == [base + "blog/" + n + "/" for n in names]
    dates = [entry.updated for entry in feed.entries]
    assert dates == sorted(dates, reverse=True) and len(set(dates)) == len(dates), dates
    for entry in feed.entries:
        assert entry.title and entry.id == entry.link and entry.summary, entry
        assert entry.content[0].value.strip(), entry
    return 0


def main(argv):
    with tempfile.TemporaryDirectory() as work:
        try:
            if argv[1] == "site":
                check_site(argv[2], argv[3], argv[4], work)
                return 0
            return check_feed(argv[2], argv[3], work)
        except NoMarkdown as reason:
            print(f"skipped: {reason}")
            return SKIP


if __name__ == "__main__":
    sys.exit(main(sys.argv))
