"""The manual's link checker finds the links that lead nowhere, and only those."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "docs"))

from check_site import broken_links  # noqa: E402


def test_broken_links_are_found_and_good_ones_pass(tmp_path):
    (tmp_path / "_static").mkdir()
    (tmp_path / "_static" / "basic.css").write_text("")
    (tmp_path / "guide").mkdir()
    (tmp_path / "guide" / "c.html").write_text('<h1 id="a-program">A program</h1>'
                                               '<a href="../index.html#top">up</a>')
    (tmp_path / "index.html").write_text(
        '<html id="top"><link href="_static/basic.css?v=1a2b">'
        '<a href="guide/c.html#a-program">good</a> <a href="#top">self</a>'
        '<a href="https://example.org/x.html">outside</a> <a href="mailto:a@b">mail</a>'
        '<a href="guide/missing.html">no file</a> <a href="guide/c.html#gone">no anchor</a>'
        '<img src="_static/missing.png"></html>')
    broken, checked = broken_links(tmp_path)
    assert checked == 7
    assert broken == ["index.html: guide/missing.html (no such file)",
                      "index.html: guide/c.html#gone (no such anchor)",
                      "index.html: _static/missing.png (no such file)"]
