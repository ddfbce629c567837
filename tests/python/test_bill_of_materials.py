"""The bill of materials of a release wheel, read back from the installed distribution and held
against release/sources.lock. Skipped where the module is not installed from a release wheel
(the build tree, a build from the sdist against the system's libraries)."""

import importlib.metadata
import json
import pathlib
import urllib.parse

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
LOCK = ROOT / "release" / "sources.lock"
# Built for the musllinux wheels only.
MUSL_ONLY = {"mimalloc"}


def lock_entries():
    entries = {}
    for line in LOCK.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            package, version, archive, path, sha = line.split()
            entries.setdefault(package, []).append((version, archive, path, sha))
    return entries


@pytest.fixture(scope="module")
def installed(vc):
    try:
        dist = importlib.metadata.distribution("vaskor_core")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("the module is not installed from a wheel")
    module = pathlib.Path(vc.__file__).resolve()
    if not any(pathlib.Path(dist.locate_file(f)).resolve() == module for f in dist.files or []):
        pytest.skip("the module imported is not the installed distribution's")
    sboms = [f for f in dist.files if f.parent.name == "sboms" and f.parent.parent.name.endswith(".dist-info")]
    if not sboms:
        pytest.skip("not a release wheel: it carries no bill of materials")
    assert [f.name for f in sboms] == ["vaskor_core.cdx.json"]
    musl = "musllinux" in (dist.read_text("WHEEL") or "")
    return dist, json.loads(pathlib.Path(dist.locate_file(sboms[0])).read_text()), musl


def test_names_the_module_and_what_it_links_in(installed, vc):
    dist, document, musl = installed
    assert (document["bomFormat"], document["specVersion"]) == ("CycloneDX", "1.6")
    module = document["metadata"]["component"]
    assert (module["name"], module["version"]) == ("vaskor_core", vc.version()) == ("vaskor_core", dist.version)
    assert module["purl"] == f"pkg:pypi/vaskor-core@{vc.version()}"
    wanted = [p for p in lock_entries() if musl or p not in MUSL_ONLY]
    names = [c["name"] for c in document["components"]]
    assert sorted(names) == sorted(wanted + ["libc++"])
    (edges,) = document["dependencies"]
    assert edges["ref"] == module["bom-ref"]
    assert edges["dependsOn"] == [c["bom-ref"] for c in document["components"]]
    # Nothing of the machine it was built on, and no time.
    text = json.dumps(document)
    assert "/var/cache" not in text and "/tmp/" not in text and "timestamp" not in text


def test_each_library_as_the_lock_pins_it(installed):
    _, document, _ = installed
    entries = lock_entries()
    for component in document["components"]:
        if component["name"] == "libc++":
            assert component["purl"].startswith(f"pkg:generic/llvm/libcxx@{component['version']}?")
            continue
        files = entries[component["name"]]
        version = files[0][0]
        assert component["version"] == version, component["name"]
        references = [(r["type"], r["url"], r["hashes"]) for r in component["externalReferences"]]
        assert [(kind, url.rsplit("/", 1)[1], hashes) for kind, url, hashes in references] == [
            ("source-distribution", pathlib.PurePosixPath(path).name, [{"alg": "SHA-256", "content": sha}])
            for _, _, path, sha in files]
        assert all(url.endswith(path) for (_, url, _), (_, _, path, _) in zip(references, files))
        properties = {p["name"]: p["value"] for p in component["properties"]}
        quoted = urllib.parse.quote(version, safe="")
        if len(files) > 1:
            # Debian's source package, with the patches that were and were not applied.
            assert component["purl"] == f"pkg:deb/debian/{component['name']}@{quoted}?arch=source&distro=debian-12"
            applied = set(properties["debian:patches:applied"].split()) - {"none"}
            left_out = {p for p in properties["debian:patches:left-out"].split() if not p.startswith("(")} - {"none"}
            assert not applied & left_out, component["name"]
        else:
            # An upstream tarball as it stands.
            assert component["purl"].startswith(f"pkg:generic/{component['name']}@{quoted}?")
            assert f"checksum=sha256%3A{files[0][3]}" in component["purl"]
            assert properties == {"debian:patches:applied": "none: the upstream release as it stands"}
        assert component["cpe"].startswith("cpe:2.3:a:")


def test_curl_has_debian_code_patches_and_leaves_out_its_build_system(installed):
    _, document, _ = installed
    (curl,) = [c for c in document["components"] if c["name"] == "curl"]
    properties = {p["name"]: p["value"] for p in curl["properties"]}
    assert properties["debian:patches:applied"] != "none"
    assert "(build-system)" in properties["debian:patches:left-out"]
