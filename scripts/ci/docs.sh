#!/usr/bin/env bash
# The API reference and the guides: Doxygen over the public headers (every
# warning fails the build), every C++ block of the README and the guides
# against the example it is copied from (the examples are built with the rest
# of the tree), and every relative link of the README and the guides.
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "== docs: API reference, guide examples and links"
scripts/install-deps.sh doxygen python3  # also part of install-deps.sh ci; here for a run of this script alone
cmake --preset host -DDOVIDAD_BUILD_DOCS=ON -DDOVIDAD_DOCS_WARN_AS_ERROR=ON >/dev/null
mkdir -p build
if ! cmake --build --preset host --target docs >build/docs-build.log 2>&1; then
  cat build/docs-build.log; echo "docs: the reference did not build"; exit 1
fi
# Doxygen reports a member of a namespace once for the file and once for the
# namespace: count each warning once.
warnings=$({ grep 'warning:' build/docs-build.log || true; } | sort -u | wc -l)
echo "doxygen warnings: $warnings"
if [ "$warnings" -ne 0 ]; then grep -m 20 -A2 'warning:' build/docs-build.log || true; fi

pages=(README.md docs/*.md)
python=$(scripts/find-python.sh re)  # the checks need only the standard library
"$python" docs/tools/check_docs.py snippets "${pages[@]}"
"$python" docs/tools/check_docs.py links "${pages[@]}"
echo "docs: reference built; C++ blocks and links of ${#pages[@]} pages checked"
