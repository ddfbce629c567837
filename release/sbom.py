"""The wheels' bill of materials: a CycloneDX document of the libraries each wheel's module
carries inside it, written from release/sources.lock as the dependencies are built, and read
back from a built wheel.

  template LOCK PATCH_LOG ZIG PACKAGE...
      prints the document for the packages of LOCK named (those a dependency build built),
      with Debian's patches as PATCH_LOG records them (release/sources.sh: "package patch
      what" a line) and the C++ runtime that ZIG links in. The module's own version is left as
      @VASKOR_VERSION@, which the wheel's build fills in (release/toolchain/release-deps.cmake).
  show WHEEL
      prints the document a wheel carries, in .dist-info/sboms/ (PEP 770)

The document holds no time and no path of the machine it was made on: two builds of one commit
give the same bytes.
"""

import json
import pathlib
import re
import subprocess
import sys
import urllib.parse
import zipfile

# Where a lock's archives are published: the document names these, whatever mirror the
# machine that built them used.
ARCHIVES = {
    "debian": "https://deb.debian.org/debian/",
    "security": "https://security.debian.org/debian-security/",
}

# What each package of the lock is inside a module, and the CPE that vulnerability databases
# file it under (with the upstream version).
KNOWN = {
    "openssl": ("OpenSSL: libssl and libcrypto", "cpe:2.3:a:openssl:openssl:{}:*:*:*:*:*:*:*"),
    "curl": ("libcurl", "cpe:2.3:a:haxx:libcurl:{}:*:*:*:*:*:*:*"),
    "postgresql-15": ("libpq, PostgreSQL's client library", "cpe:2.3:a:postgresql:postgresql:{}:*:*:*:*:*:*:*"),
    "simdjson": ("simdjson", "cpe:2.3:a:simdjson:simdjson:{}:*:*:*:*:*:*:*"),
    "boost1.81": ("Boost's headers: Asio, Beast and what they include", "cpe:2.3:a:boost:boost:{}:*:*:*:*:*:*:*"),
    "mimalloc": ("mimalloc: the allocator of the module's own allocations", "cpe:2.3:a:microsoft:mimalloc:{}:*:*:*:*:*:*:*"),
}
PLACEHOLDER = "@VASKOR_VERSION@"


def lock_entries(lock):
    """{package: [(version, archive, path, sha256), ...]}, in the lock's order."""
    entries = {}
    for line in pathlib.Path(lock).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        package, version, archive, path, sha = line.split()
        entries.setdefault(package, []).append((version, archive, path, sha))
    return entries


def upstream_version(orig_path):
    """3.0.22 of openssl_3.0.22.orig.tar.gz; 2.0.9 of mimalloc_2.0.9+ds.orig.tar.xz."""
    version = pathlib.PurePosixPath(orig_path).name.split("_", 1)[1].split(".orig.")[0]
    return re.sub(r"[+~](dfsg|ds)[0-9.]*$", "", version)


def purl(kind, name, version, qualifiers):
    quoted = urllib.parse.quote(version, safe="")
    # Qualifiers go in the order of their keys.
    return f"pkg:{kind}/{name}@{quoted}?" + urllib.parse.urlencode(sorted(qualifiers.items()), safe="",
                                                                  quote_via=urllib.parse.quote)


def patch_records(patch_log):
    """{package: {"applied": [...], "left out": [...]}} from PATCH_LOG's lines."""
    records = {}
    text = pathlib.Path(patch_log).read_text() if patch_log and pathlib.Path(patch_log).exists() else ""
    for line in text.splitlines():
        package, patch, what = line.split()
        kind = "applied" if what == "applied" else "left out"
        records.setdefault(package, {"applied": [], "left out": []})[kind].append(
            patch if kind == "applied" else f"{patch} ({what})")
    return records


def library(package, files, patches):
    version, _, orig_path, _ = files[0]
    upstream = upstream_version(orig_path)
    description, cpe = KNOWN[package]
    debian = len(files) > 1
    references = [
        {"type": "source-distribution", "url": ARCHIVES[archive] + path,
         "hashes": [{"alg": "SHA-256", "content": sha}]}
        for _, archive, path, sha in files
    ]
    if debian:
        ref = purl("deb", f"debian/{package}", version, {"arch": "source", "distro": "debian-12"})
    else:
        ref = purl("generic", package, version, {"download_url": references[0]["url"],
                                                 "checksum": "sha256:" + files[0][3]})
    component = {
        "type": "library", "bom-ref": ref, "name": package, "version": version, "description": description,
        "purl": ref, "cpe": cpe.format(upstream), "externalReferences": references,
    }
    if debian:
        done = patches.get(package, {"applied": [], "left out": []})
        component["properties"] = [
            {"name": "debian:patches:applied", "value": " ".join(done["applied"]) or "none"},
            {"name": "debian:patches:left-out", "value": " ".join(done["left out"]) or "none"},
        ]
    else:
        component["properties"] = [{"name": "debian:patches:applied",
                                    "value": "none: the upstream release as it stands"}]
    return component


def cxx_runtime(zig):
    """The C++ runtime that zig links into every module statically: LLVM's libc++, libc++abi
    and libunwind, of the LLVM that zig's own copy of them comes from."""
    zig_version = subprocess.run([zig, "version"], check=True, capture_output=True, text=True).stdout.strip()
    env = subprocess.run([zig, "env"], check=True, capture_output=True, text=True).stdout
    lib_dir = re.search(r'\.lib_dir = "([^"]+)"', env).group(1)
    config = pathlib.Path(lib_dir) / "libcxx" / "include" / "__config"
    number = int(re.search(r"define _LIBCPP_VERSION (\d+)", config.read_text()).group(1))
    llvm = f"{number // 10000}.{number // 100 % 100}.{number % 100}"
    ref = purl("generic", "llvm/libcxx", llvm, {"vcs_url": "git+https://github.com/llvm/llvm-project@llvmorg-" + llvm})
    return {
        "type": "library", "bom-ref": ref, "name": "libc++", "version": llvm,
        "description": "LLVM's libc++, libc++abi and libunwind, as zig builds them for the target",
        "purl": ref,
        "properties": [{"name": "built-by", "value": f"zig {zig_version} (pkg:pypi/ziglang@{zig_version})"}],
    }


def template(lock, patch_log, zig, packages):
    entries = lock_entries(lock)
    missing = [p for p in packages if p not in entries or p not in KNOWN]
    if missing:
        raise SystemExit(f"sbom: {', '.join(missing)} not in {lock} or not known to release/sbom.py")
    patches = patch_records(patch_log)
    components = [library(p, entries[p], patches) for p in packages] + [cxx_runtime(zig)]
    module = f"pkg:pypi/vaskor-core@{PLACEHOLDER}"
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "component": {"type": "library", "bom-ref": module, "name": "vaskor_core", "version": PLACEHOLDER,
                          "purl": module},
        },
        "components": components,
        "dependencies": [{"ref": module, "dependsOn": [c["bom-ref"] for c in components]}],
    }
    return json.dumps(document, indent=2) + "\n"


def show(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = [n for n in archive.namelist() if re.fullmatch(r"[^/]+\.dist-info/sboms/[^/]+\.json", n)]
        if len(names) != 1:
            raise SystemExit(f"sbom: {wheel} holds {len(names)} bills of materials, not one")
        return archive.read(names[0]).decode()


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "template":
        sys.stdout.write(template(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
    elif len(sys.argv) == 3 and sys.argv[1] == "show":
        sys.stdout.write(show(sys.argv[2]))
    else:
        raise SystemExit(__doc__)
