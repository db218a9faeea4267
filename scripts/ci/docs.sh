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
# Any Doxygen warning fails the build above (FAIL_ON_WARNINGS). The C++ blocks
# and links of the README and the guides are checked by the test suite
# (ctest's docs.snippets and docs.links).
echo "docs: reference built with no Doxygen warning"
