#!/usr/bin/env python3
"""Shows how the pins of release/sources.lock and release/checks.lock stand against Debian 12.

For each pinned package: the pinned version, the newest version that bookworm, bookworm-updates
and bookworm-security list (their Sources indexes, from the archives the host's apt uses), whether
the archive serves every file of that version (one HEAD request a file), the newest listed
version it does serve whole, and whether the pinned sha256 is the one the index gives for that
file. An index is used only when its InRelease is signed by a key of the Debian archive keyring
and lists the index's sha256. Every network wait is bounded; it always exits 0.

Usage: release/pins.py        (make release-pins)
"""

from __future__ import annotations

import concurrent.futures
import functools
import lzma
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
LOCKS = ("sources.lock", "checks.lock")
SUITES = ("bookworm", "bookworm-updates", "bookworm-security")
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
INDEX = "main/source/Sources.xz"


# Debian's version order (deb-version(7)): epoch, then upstream and revision compared part by
# part, where `~` sorts before anything, even the end of the text.
def _order(c: str) -> int:
    if c == "~":
        return -1
    if c.isalpha():
        return ord(c)
    return ord(c) + 256


def _lead(pattern: str, text: str) -> str:
    m = re.match(pattern, text)
    return m.group() if m else ""


def _compare_part(a: str, b: str) -> int:
    while a or b:
        da = _lead(r"\D*", a)
        db = _lead(r"\D*", b)
        for i in range(max(len(da), len(db))):
            oa = _order(da[i]) if i < len(da) else 0
            ob = _order(db[i]) if i < len(db) else 0
            if oa != ob:
                return -1 if oa < ob else 1
        a, b = a[len(da):], b[len(db):]
        na = _lead(r"\d*", a)
        nb = _lead(r"\d*", b)
        if int(na or 0) != int(nb or 0):
            return -1 if int(na or 0) < int(nb or 0) else 1
        a, b = a[len(na):], b[len(nb):]
    return 0


def _split(version: str) -> tuple[int, str, str]:
    epoch, _, rest = version.rpartition(":") if ":" in version else ("0", "", version)
    upstream, _, revision = rest.rpartition("-") if "-" in rest else (rest, "", "")
    return int(epoch or 0), upstream, revision


def compare_versions(a: str, b: str) -> int:
    """-1, 0 or 1 as Debian version a sorts before, with or after b."""
    ea, ua, ra = _split(a)
    eb, ub, rb = _split(b)
    if ea != eb:
        return -1 if ea < eb else 1
    return _compare_part(ua, ub) or _compare_part(ra, rb)


def upstream_of(version: str) -> str:
    return _split(version)[1]


@dataclass
class Pin:
    package: str
    version: str
    lock: str
    files: list[tuple[str, str, str]] = field(default_factory=list)  # archive, pool path, sha256

    @property
    def orig_only(self) -> bool:
        return len(self.files) == 1


@dataclass
class Listed:
    version: str
    suite: str
    base: str
    files: list[tuple[str, str]]  # pool path, sha256


def read_locks() -> list[Pin]:
    pins: dict[str, Pin] = {}
    for lock in LOCKS:
        with open(os.path.join(HERE, lock), encoding="utf-8") as f:
            for line in f:
                if not line.strip() or line.startswith("#"):
                    continue
                package, version, archive, path, sha = line.split()
                pin = pins.setdefault(package, Pin(package, version, lock))
                pin.files.append((archive, path, sha))
    return list(pins.values())


def host_archives() -> tuple[str, str]:
    """The host's Debian archive and security archive, as release/debian-root.sh finds them."""
    script = '. "$1/debian-root.sh"; echo "$(host_archive)"; echo "$(host_security_archive)"'
    out = subprocess.run(["bash", "-c", script, "bash", HERE], capture_output=True, text=True, check=False,
                         timeout=30).stdout.split("\n")
    return out[0].strip(), (out[1].strip() if len(out) > 1 else "")


def url(base: str, path: str) -> str:
    """A pool file's URL, escaped as release/sources.sh escapes it."""
    return f"{base.rstrip('/')}/{path.replace('~', '%7e').replace('+', '%2b')}"


def _by_version(a: Listed, b: Listed) -> int:
    return compare_versions(a.version, b.version)


def newest_first(rows: list[Listed]) -> list[Listed]:
    return sorted(rows, key=functools.cmp_to_key(_by_version), reverse=True)


def fetch(address: str, dest: str, seconds: int) -> str | None:
    """Downloads address to dest; None when done, else why not."""
    r = subprocess.run(["curl", "-fsS", "--connect-timeout", "10", "--max-time", str(seconds), "-o", dest, address],
                       capture_output=True, text=True, check=False)
    return None if r.returncode == 0 else (r.stderr.strip() or f"curl exit {r.returncode}")


def head_codes(urls: list[str]) -> dict[str, str]:
    """The HTTP status of a HEAD request to each URL ("000" when none came): one curl for a batch,
    so the host is resolved once and the connection reused."""
    args = ["curl", "-sS", "--head", "--connect-timeout", "5", "--max-time", "10", "--retry", "2",
            "-w", "%{http_code} %{url}\\n"]
    for u in urls:
        args += ["-o", "/dev/null", u]
    r = subprocess.run(args, capture_output=True, text=True, check=False)
    codes: dict[str, str] = {}
    for line in r.stdout.splitlines():
        code, _, u = line.partition(" ")
        codes[u] = code
    return {u: codes.get(u, "000") for u in urls}


def load_index(suite: str, base: str, tmp: str) -> tuple[bytes | None, str]:
    """The suite's Sources index, checked against its signed InRelease; (None, why) when not usable."""
    release = os.path.join(tmp, f"{suite}.InRelease")
    sources = os.path.join(tmp, f"{suite}.Sources.xz")
    dists = f"{base.rstrip('/')}/dists/{suite}"
    for address, dest in ((f"{dists}/InRelease", release), (f"{dists}/{INDEX}", sources)):
        why = fetch(address, dest, 60)
        if why:
            return None, f"could not fetch {address}: {why}"
    if not os.path.exists(KEYRING):
        return None, f"no {KEYRING} to check {suite}'s InRelease with"
    gpgv = subprocess.run(["gpgv", "--keyring", KEYRING, release], capture_output=True, text=True, check=False)
    if gpgv.returncode != 0:
        return None, f"{suite}'s InRelease is not signed by a key of {KEYRING}"
    with open(release, encoding="utf-8", errors="replace") as f:
        text = f.read()
    sha256 = text.split("\nSHA256:", 1)[-1]
    want = re.search(r"^ ([0-9a-f]{64})\s+\d+\s+" + re.escape(INDEX) + "$", sha256, re.MULTILINE)
    got = subprocess.run(["sha256sum", sources], capture_output=True, text=True, check=False).stdout.split()[0]
    if not want or want.group(1) != got:
        return None, f"{suite}'s {INDEX} is not the one its InRelease lists"
    with open(sources, "rb") as f:
        return lzma.decompress(f.read()), ""


def parse_sources(data: bytes, wanted: set[str], suite: str, base: str) -> dict[str, list[Listed]]:
    found: dict[str, list[Listed]] = {}
    # Only the stanzas of the wanted packages are read; the index holds tens of thousands.
    starts = []
    for package in sorted(wanted):
        at = data.find(b"Package: %s\n" % package.encode())
        while at >= 0:
            if at == 0 or data[at - 1:at] == b"\n":
                starts.append((package, at))
            at = data.find(b"Package: %s\n" % package.encode(), at + 1)
    for package, start in starts:
        end = data.find(b"\n\n", start)
        stanza = data[start:end if end >= 0 else len(data)].decode("utf-8", errors="replace")
        fields: dict[str, str] = {}
        key = ""
        for line in stanza.split("\n"):
            if line.startswith(" ") and key:
                fields[key] += "\n" + line.strip()
            elif ":" in line:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        directory = fields.get("Directory", "")
        files = [(f"{directory}/{name}", sha)
                 for sha, _size, name in (row.split() for row in fields.get("Checksums-Sha256", "").split("\n")
                                          if len(row.split()) == 3)]
        found.setdefault(package, []).append(Listed(fields.get("Version", "?"), suite, base, files))
    return found


def pin_status(pin: Pin, newest: Listed, whole: Listed | None, orig_served: list[Listed]) -> str:
    """How the pin stands: whole is the newest listed version the archive serves whole, and
    orig_served the listed versions whose upstream tarballs it serves (all newest first)."""
    if pin.orig_only:
        # The upstream release alone: stale only when a newer upstream release is served.
        newer = [r for r in orig_served if compare_versions(upstream_of(r.version), pin.version) > 0]
        if newer:
            return f"STALE: upstream {upstream_of(newer[0].version)} is served"
        if compare_versions(upstream_of(newest.version), pin.version) == 0:
            if whole is newest:
                return f"upstream current; Debian's {newest.version} is served whole"
            return "upstream current; Debian's packaging of it is not served"
        if compare_versions(upstream_of(newest.version), pin.version) < 0:
            return "newer than any listed"
        return "newest upstream not served"
    if compare_versions(pin.version, newest.version) == 0:
        return "current"
    if whole and compare_versions(pin.version, whole.version) < 0:
        return f"STALE: {whole.version} is served whole"
    if compare_versions(pin.version, newest.version) > 0:
        return "newer than any listed"
    return "newest not served whole"


def main() -> int:
    pins = read_locks()
    archive, security = host_archives()
    bases = {"bookworm": archive, "bookworm-updates": archive, "bookworm-security": security}
    listed: dict[str, list[Listed]] = {}
    problems: list[str] = []
    with tempfile.TemporaryDirectory(prefix="pins-") as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
        jobs = {suite: pool.submit(load_index, suite, base, tmp) for suite, base in bases.items() if base}
        problems += [f"the host's apt names no archive for {s}" for s, b in bases.items() if not b]
        for suite, job in jobs.items():
            data, why = job.result()
            if data is None:
                problems.append(why)
                continue
            for package, rows in parse_sources(data, {p.package for p in pins}, suite, bases[suite]).items():
                listed.setdefault(package, []).extend(rows)

        # One HEAD a file: the pinned files, the newest listed version, and every listed version
        # not older than the pin.
        urls: set[str] = set()
        base_of = {"debian": archive, "security": security}
        for pin in pins:
            urls.update(url(base_of[a], p) for a, p, _ in pin.files if base_of.get(a))
            rows = newest_first(listed.get(pin.package, []))
            for row in rows:
                if row is rows[0] or compare_versions(row.version, pin.version) >= 0:
                    urls.update(url(row.base, p) for p, _ in row.files)
        order = sorted(urls)
        heads: dict[str, str] = {}
        for codes in pool.map(head_codes, [order[i:i + 12] for i in range(0, len(order), 12)]):
            heads.update(codes)

    def ok(u: str) -> bool:
        return heads.get(u) == "200"

    def answer(u: str) -> str:
        code = heads.get(u, "000")
        return "no answer" if code == "000" else f"HTTP {code}"

    table = [("package", "pinned", "pinned sha256", "newest listed", "its files served", "newest served whole",
              "status")]
    notes: list[str] = []
    for pin in pins:
        rows = newest_first(listed.get(pin.package, []))
        pinned = pin.version + (" (orig only)" if pin.orig_only else "")
        # The pinned files: the sha256 the index gives (when a listed version has the file), and
        # whether they are still served.
        index_sha = {os.path.basename(p): s for r in rows for p, s in r.files}
        matched = 0
        for archive_name, path, sha in pin.files:
            name = os.path.basename(path)
            if name in index_sha:
                if index_sha[name] == sha:
                    matched += 1
                else:
                    notes.append(f"{pin.package}: {name}: release/{pin.lock} has sha256 {sha}, "
                                 f"the index lists {index_sha[name]}")
            base = base_of.get(archive_name, "")
            if base and not ok(url(base, path)):
                notes.append(f"{pin.package}: the pinned {name} is not served ({answer(url(base, path))})")
        differs = any(os.path.basename(p) in index_sha and index_sha[os.path.basename(p)] != s
                      for _, p, s in pin.files)
        sums = "DIFFERS" if differs else ("= index" if matched == len(pin.files)
                                          else f"{matched} of {len(pin.files)} listed")
        if not rows:
            table.append((pin.package, pinned, sums, "not listed", "-", "-", "no bookworm suite lists it"))
            continue
        newest = rows[0]
        got = [ok(url(newest.base, p)) for p, _ in newest.files]
        whole = next((r for r in rows if compare_versions(r.version, pin.version) >= 0 and r.files
                      and all(ok(url(r.base, p)) for p, _ in r.files)), None)
        status = pin_status(pin, newest, whole, [r for r in rows if all(ok(url(r.base, p)) for p, _ in r.files
                                                                        if ".orig." in os.path.basename(p))])
        table.append((pin.package, pinned, sums, f"{newest.version} ({newest.suite})",
                      f"{sum(got)} of {len(got)}", whole.version if whole else "none", status))
        if not all(got):
            missing = [f"{os.path.basename(p)} ({answer(url(newest.base, p))})"
                       for (p, _), here in zip(newest.files, got) if not here]
            notes.append(f"{pin.package} {newest.version}: not served: {', '.join(missing)}")
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]) - 1)]
    for cells in table:
        print("  ".join(cell.ljust(w) for cell, w in zip(cells, widths)) + "  " + cells[-1])
    for line in notes + problems:
        print(f"  {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
