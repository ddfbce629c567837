#!/usr/bin/env bash
# Builds the manual (docs/ with the reference read from the type stub) into build/docs/site,
# in strict mode: a broken link, an unresolved reference or any warning fails the build.
#   build-docs.sh BUILD PY [SITE]   (BUILD: the build tree whose python/ holds the module and
#                                    stub; SITE: where the site goes, build/docs/site by default)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
PY="$2"
SITE="${3:-$ROOT/build/docs/site}"
export VASKOR_PYTHON_PATH="$BUILD/python"
export NO_MKDOCS_2_WARNING=1
cd "$ROOT"
"$PY" -m mkdocs build --strict --quiet --config-file "$ROOT/mkdocs.yml" --site-dir "$SITE"
echo "docs: $SITE/index.html"
