"""The manual's site: it builds in strict mode (a warning, a broken link or an unresolved
reference fails), loads nothing from another host, and its reference shows every name of
the module; and the README's links, which no site checks, resolve."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def site(vc, tmp_path_factory):
    # A site of this run's own: suites of several versions run from one source tree at once.
    build = pathlib.Path(vc.__file__).resolve().parents[1]
    site = tmp_path_factory.mktemp("site")
    env = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    done = subprocess.run([str(ROOT / "scripts" / "build-docs.sh"), str(build), sys.executable, str(site)], env=env,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    assert not done.stderr.strip(), done.stderr
    return site


# Whatever a page would fetch by itself: scripts, styles, fonts, pictures, frames.
LOADED = re.compile(r"""<(?:script|img|iframe|source|audio|video|embed)\b[^>]*\bsrc\s*=\s*["']?([^"' >]+)"""
                    r"""|<link\b[^>]*\bhref\s*=\s*["']?([^"' >]+)""", re.I)
CSS_LOADED = re.compile(r"""url\(\s*["']?([^"')]+)|@import\s+["']([^"']+)""", re.I)


def remote(url):
    return re.match(r"^(?:[a-z][a-z0-9+.-]*:)?//", url, re.I) is not None and not url.startswith("data:")


def test_the_site_loads_nothing_from_elsewhere(site):
    fetched = []
    for path in site.rglob("*"):
        if path.suffix in (".html", ".htm"):
            for match in LOADED.finditer(path.read_text(errors="replace")):
                fetched += [(path.name, url) for url in match.groups() if url and remote(url)]
        elif path.suffix in (".css", ".js"):
            for match in CSS_LOADED.finditer(path.read_text(errors="replace")):
                fetched += [(path.name, url) for url in match.groups() if url and remote(url)
                            and "w3.org" not in url]
    assert not fetched


def test_the_reference_shows_every_name_once(vc, site):
    declared = re.findall(r"^::: vaskor_core\.(\w+)", "\n".join(
        page.read_text() for page in sorted((ROOT / "docs" / "reference").glob("*.md"))), re.M)
    assert sorted(declared) == sorted(vc.__all__)
    shown = set(re.findall(r'id="vaskor_core\.(\w+)"', "\n".join(
        page.read_text() for page in (site / "reference").glob("*.html"))))
    assert shown == set(vc.__all__)


def reference_entries(site):
    """(name, html) of every class and member on the reference pages."""
    for page in sorted((site / "reference").glob("*.html")):
        text = page.read_text()
        heads = [(found.start(), found.group(1)) for found in re.finditer(r'<h\d id="vaskor_core\.([\w.]+)"', text)]
        for (start, name), (end, _) in zip(heads, heads[1:] + [(len(text), None)]):
            yield name, text[start:end]


def test_each_entry_shows_one_table_of_parameters_in_signature_order_and_one_return(site):
    """The module's own "Parameters" blocks join the words' "Args:" in one table, ordered as
    the signature; a "Returns:" section is one row however many lines its words take."""
    faults = []
    for name, html in reference_entries(site):
        signature = re.search(r'<div class="doc-signature.*?</code>', html, re.S)
        text = re.sub(r"<[^>]+>", "", signature.group(0)) if signature else ""
        order = re.findall(r"[(,]\s*(\w+)\s*:", text.split(")")[0])
        tables = re.findall(r'doc-section-title">Parameters:</span>.*?<tbody>(.*?)</tbody>', html, re.S)
        listed = re.findall(r'<tr class="doc-section-item">\s*<td>\s*<code>(\w+)</code>', tables[0]) if tables else []
        returns = re.findall(r'doc-section-title">Returns:</span>.*?<tbody>(.*?)</tbody>', html, re.S)
        if len(tables) > 1 or "----------" in html:
            faults.append(f"{name}: {len(tables)} tables of parameters")
        if listed != sorted(listed, key=lambda parameter: order.index(parameter) if parameter in order else -1):
            faults.append(f"{name}: parameters listed as {listed}, the signature has {order}")
        if returns and returns[0].count("<tr") != 1:
            faults.append(f"{name}: {returns[0].count('<tr')} rows under Returns")
    assert not faults, "\n".join(faults)


def test_the_readme_links_resolve():
    """The README is read outside the site: each relative link names a file of the source tree,
    and each #fragment a heading of the page it names, as the site's slugs make them."""
    from markdown.extensions.toc import slugify

    def headings(page):
        text = re.sub(r"^```.*?^```", "", page.read_text(), flags=re.M | re.S)
        return {slugify(heading.replace("`", "").strip(), "-") for heading in re.findall(r"^#+\s+(.*)$", text, re.M)}

    readme = ROOT / "README.md"
    text = re.sub(r"^```.*?^```", "", readme.read_text(), flags=re.M | re.S)
    broken = []
    for link in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z][a-z0-9+.-]*:", link):
            continue
        path, _, fragment = link.partition("#")
        target = (ROOT / path) if path else readme
        if not target.is_file() or (fragment and fragment not in headings(target)):
            broken.append(link)
    assert not broken
