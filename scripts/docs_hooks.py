"""Build-time pictures for the manual: each docs/pictures/NAME.dot becomes pictures/NAME.svg
in the site, drawn by Graphviz's dot, so the site needs nothing from elsewhere."""

import pathlib
import shutil
import subprocess

from mkdocs.exceptions import PluginError
from mkdocs.structure.files import File


def on_files(files, config):
    sources = sorted((pathlib.Path(config["docs_dir"]) / "pictures").glob("*.dot"))
    if sources and not shutil.which("dot"):
        raise PluginError("drawing the manual's pictures needs Graphviz's dot (scripts/install-deps.sh installs it)")
    for source in sources:
        drawn = subprocess.run(["dot", "-Tsvg", str(source)], capture_output=True, timeout=60)
        if drawn.returncode != 0:
            raise PluginError(f"dot could not draw {source}: {drawn.stderr.decode(errors='replace')}")
        files.append(File.generated(config, f"pictures/{source.stem}.svg", content=drawn.stdout))
    return files
