#!/usr/bin/env python3
"""Every relative link in the README, CONTRIBUTING.md and docs/*.md leads somewhere: the
file or folder exists, and a #fragment names a heading of the page it points to (as the
forge renders headings into anchors). Links to other sites are not followed."""
import glob
import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines outside fenced and indented code blocks, with their numbers; inline code
    spans are blanked so that a bracket inside backticks is not read as a link."""
    in_fence = False
    previous_blank = True
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        indented_code = line.startswith("    ") and previous_blank
        previous_blank = (line.strip() == "") or (indented_code and previous_blank)
        if in_fence or indented_code:
            continue
        yield number, re.sub(r"`[^`]*`", lambda m: "`" + "x" * (len(m.group(0)) - 2) + "`", line)


def anchor(heading):
    """The anchor a heading gets: lower case, punctuation dropped (hyphens and underscores
    kept), spaces turned into hyphens."""
    slug = heading.strip().lower()
    slug = re.sub(r"[^\w\- ]", "", slug)
    return slug.replace(" ", "-")


def broken_links(path):
    """(line, target, reason) for every link of the Markdown file at path that leads
    nowhere."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    raw_lines = text.splitlines()
    broken = []
    for number, line in prose_lines(text):
        for m in LINK.finditer(line):
            start, end = m.span(1)
            target = raw_lines[number - 1][start:end]
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # another site, or mail
            file_part, _, fragment = target.partition("#")
            where = path if file_part == "" else os.path.normpath(
                os.path.join(os.path.dirname(path), file_part))
            if not os.path.exists(where):
                broken.append((number, target, "no such file"))
                continue
            if fragment:
                if os.path.isdir(where) or not where.endswith(".md"):
                    broken.append((number, target, "a fragment on a page that has no headings"))
                    continue
                with open(where, encoding="utf-8") as f:
                    if fragment not in heading_anchors(f.read()):
                        broken.append((number, target, "no such heading"))
    return broken


def heading_anchors(text):
    found = set()
    seen = {}
    in_fence = False
    for line in text.splitlines():
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        m = None if in_fence else re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = anchor(m.group(1))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def project_pages(root):
    pages = [os.path.join(root, "README.md"), os.path.join(root, "CONTRIBUTING.md")]
    return pages + sorted(glob.glob(os.path.join(root, "docs", "*.md")))


class Anchors(unittest.TestCase):
    def test_headings_become_anchors(self):
        cases = [
            ("How strong is it", "how-strong-is-it"),
            ("Quick start (fresh Debian machine)", "quick-start-fresh-debian-machine"),
            ("The match viewer: `match.html`", "the-match-viewer-matchhtml"),
            ("How `scripts/tune` works", "how-scriptstune-works"),
            ("Players' analysis", "players-analysis"),
            ("Layout, bottom up", "layout-bottom-up"),
            ("Tuning, learned evaluation, measurements", "tuning-learned-evaluation-measurements"),
            ("`totals` (last line)", "totals-last-line"),
            ("What the referee guarantees: clocks, stops and exit records",
             "what-the-referee-guarantees-clocks-stops-and-exit-records"),
        ]
        for heading, expected in cases:
            with self.subTest(heading=heading):
                self.assertEqual(anchor(heading), expected)

    def test_a_repeated_heading_gets_a_number_and_code_blocks_hold_none(self):
        text = "# A\n\n## Notes\n\n```\n# not a heading\n```\n\n## Notes\n"
        self.assertEqual(heading_anchors(text), {"a", "notes", "notes-1"})


class Links(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        root = self.dir.name
        os.makedirs(os.path.join(root, "docs", "runs"))
        with open(os.path.join(root, "docs", "other.md"), "w") as f:
            f.write("# Other\n\n## The match viewer: `match.html`\n")
        with open(os.path.join(root, "docs", "plot.png"), "w") as f:
            f.write("")
        self.page = os.path.join(root, "README.md")

    def tearDown(self):
        self.dir.cleanup()

    def check(self, body):
        with open(self.page, "w") as f:
            f.write("# Page\n\n## Here\n\n" + body + "\n")
        return [(target, reason) for _, target, reason in broken_links(self.page)]

    def test_links(self):
        cases = [
            ("[o](docs/other.md)", []),
            ("[o](docs/other.md#the-match-viewer-matchhtml)", []),
            ("[h](#here)", []),
            ("[runs](docs/runs/)", []),
            ("![plot](docs/plot.png)", []),
            ("[web](https://example.org/missing)", []),
            ("[o](docs/gone.md)", [("docs/gone.md", "no such file")]),
            ("![plot](docs/gone.svg)", [("docs/gone.svg", "no such file")]),
            ("[o](docs/other.md#gone)", [("docs/other.md#gone", "no such heading")]),
            ("[h](#gone)", [("#gone", "no such heading")]),
            ("[p](docs/plot.png#x)", [("docs/plot.png#x", "a fragment on a page that has no headings")]),
            ("a [one](docs/gone.md) and [two](#gone) on a line",
             [("docs/gone.md", "no such file"), ("#gone", "no such heading")]),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                self.assertEqual(self.check(body), expected)

    def test_code_is_not_read_for_links(self):
        body = ("`[x](docs/gone.md)` in a code span\n\n"
                "    [x](docs/gone.md) in an indented block\n\n"
                "```\n[x](docs/gone.md)\n```\n")
        self.assertEqual(self.check(body), [])


class ProjectPages(unittest.TestCase):
    def test_every_relative_link_resolves(self):
        broken = []
        for page in project_pages(ROOT):
            for number, target, reason in broken_links(page):
                broken.append("%s:%d: %s (%s)" % (os.path.relpath(page, ROOT), number, target, reason))
        self.assertEqual(broken, [], "\n" + "\n".join(broken))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
