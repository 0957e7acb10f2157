"""Sphinx configuration of the trelkit manual.

The pages are Markdown (MyST). The Python reference comes from the package's docstrings
(autodoc), the C and C++ reference from the headers' comments through doxygen's XML (breathe):
scripts/build-docs.sh runs doxygen first and passes its XML folder in TRELKIT_DOXYGEN_XML, and
puts the built module on the path so that autodoc can import it.
"""

import os
import re
from pathlib import Path

_root = Path(__file__).resolve().parents[1]
_version = re.search(r"project\(trelkit\s+VERSION\s+([0-9.]+)",
                     (_root / "CMakeLists.txt").read_text(encoding="utf-8")).group(1)

project = "trelkit"
author = "the trelkit developers"
copyright = "the trelkit developers"
version = release = _version

extensions = ["myst_parser", "sphinx.ext.autodoc", "breathe"]
source_suffix = {".md": "markdown"}
exclude_patterns = ["_build"]
myst_heading_anchors = 3

html_theme = "alabaster"
html_title = f"trelkit {release}"
html_theme_options = {"description": "where a carried object comes to rest", "fixed_sidebar": True}
html_show_sourcelink = False

autodoc_member_order = "bysource"
autodoc_typehints = "signature"
autodoc_default_options = {"members": True, "undoc-members": False}

breathe_projects = {"trelkit": os.environ.get("TRELKIT_DOXYGEN_XML", "../build/dev/docs/doxygen/xml")}
breathe_default_project = "trelkit"
breathe_domain_by_extension = {"h": "c", "hpp": "cpp"}
