"""Checks the built manual as a reader meets it.

    check_site.py HTML_DIR

Every internal link and image of every page must lead to a file of the site, and a link with
a fragment to an element of that page with that id. Then headless Chromium opens the start page
and the reference pages; each must render, with its heading and the names it documents in the
rendered document. Exit status 0 when all of that holds.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import unquote, urldefrag, urlparse

# Pages that must render, with text each must show once the browser has built it.
RENDERED = {
    "index.html": ["trelkit", "User guide", "API reference"],
    "api/python.html": ["Python reference", "trelkit.solve", "Planner", "TrelFk"],
    "api/c.html": ["C reference", "trelkit_fk_new", "trelkit_point_array", "TRELKIT_OK"],
    "api/cpp.html": ["C++ reference", "trelkit::Fk", "update_stable_solutions", "Simulation"],
}


class _Page(HTMLParser):
    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.ids: set[str] = set()
        self.links: list[str] = []

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        values = dict(attrs)
        for key in ("id", "name"):
            if values.get(key):
                self.ids.add(values[key] or "")
        for key in ("href", "src"):
            if values.get(key) and tag in ("a", "img", "link", "script"):
                self.links.append(values[key] or "")


def _parse(path: Path) -> _Page:
    page = _Page()
    page.feed(path.read_text(encoding="utf-8"))
    return page


def broken_links(root: Path) -> tuple[list[str], int]:
    """Every internal link that leads nowhere, and how many internal links were checked."""
    pages = {path: _parse(path) for path in sorted(root.rglob("*.html"))}
    broken, checked = [], 0
    for path, page in pages.items():
        for link in page.links:
            parts = urlparse(link)
            if parts.scheme or parts.netloc or link.startswith(("mailto:", "javascript:")):
                continue
            checked += 1
            target, fragment = urldefrag(link)
            target = urlparse(target).path  # Sphinx versions its assets: "basic.css?v=..."
            where = path if not target else (path.parent / unquote(target)).resolve()
            if where.is_dir():
                where = where / "index.html"
            if not where.is_file():
                broken.append(f"{path.relative_to(root)}: {link} (no such file)")
            elif fragment and where.suffix == ".html":
                ids = pages[where].ids if where in pages else _parse(where).ids
                if unquote(fragment) not in ids:
                    broken.append(f"{path.relative_to(root)}: {link} (no such anchor)")
    return broken, checked


def browser() -> str:
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit("check_site: no chromium on PATH (Debian package chromium)")


def rendered_dom(chromium: str, page: Path) -> str:
    """The document of `page` after the browser has loaded it and run its scripts."""
    with tempfile.TemporaryDirectory(prefix="trelkit-chromium-") as profile:
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # the sandbox refuses to run as root
        command += ["--dump-dom", page.as_uri()]
        done = subprocess.run(command, capture_output=True, text=True, timeout=120, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"chromium failed on {page} ({done.returncode}):\n{done.stderr}")
    return done.stdout


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(argv[1]).resolve()
    problems, checked = broken_links(root)
    pages = len(list(root.rglob("*.html")))
    print(f"check_site: {checked} internal links in {pages} pages checked")
    if pages < len(RENDERED) or checked == 0:
        problems.append(f"the site in {root} is missing or empty")
    chromium = browser()
    for name, texts in RENDERED.items():
        dom = rendered_dom(chromium, root / name)
        missing = [text for text in texts if text not in dom]
        if "</html>" not in dom or missing:
            problems.append(f"{name} did not render with {missing or 'a whole document'}")
        else:
            print(f"check_site: {name} rendered ({len(dom)} characters)")
    for problem in problems:
        print(f"check_site: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
