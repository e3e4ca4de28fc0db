"""Fetch a feed, keep the newest entries, and write them as JSON."""

import json
import re
from dataclasses import dataclass, field
from datetime import datetime, timezone
from pathlib import Path

DATE = re.compile(r"(\d{4})-(\d{2})-(\d{2})")
MAX_ENTRIES = 20


@dataclass(order=True)
class Entry:
    published: datetime
    title: str = field(compare=False)
    tags: list[str] = field(default_factory=list, compare=False)

    @property
    def slug(self) -> str:
        return re.sub(r"[^a-z0-9]+", "-", self.title.lower()).strip("-")


def parse_date(text: str) -> datetime | None:
    if (m := DATE.search(text)) is None:
        return None
    year, month, day = map(int, m.groups())
    return datetime(year, month, day, tzinfo=timezone.utc)


def newest(entries, limit=MAX_ENTRIES):
    """The `limit` newest entries, newest first."""
    return sorted(entries, reverse=True)[:limit]


class Feed:
    def __init__(self, path: Path):
        self.path = path
        self.entries = []

    def load(self):
        for line in self.path.read_text(encoding="utf-8").splitlines():
            title, _, rest = line.partition("|")
            if when := parse_date(rest):
                self.entries.append(Entry(when, title.strip(), rest.split()[1:]))
        return self

    def dump(self, out: Path) -> int:
        items = [
            {"title": e.title, "slug": e.slug, "date": e.published.isoformat()}
            for e in newest(self.entries)
        ]
        out.write_text(json.dumps(items, indent=2) + "\n")
        return len(items)


if __name__ == "__main__":
    count = Feed(Path("feed.txt")).load().dump(Path("feed.json"))
    print(f"wrote {count} entries ({count / MAX_ENTRIES:.0%} of the limit)")
