#!/usr/bin/env bash
# Prints the first Python 3 interpreter that imports every module named on
# the command line: python3 on the PATH, else the distribution's own (where
# install-deps.sh puts numpy and matplotlib). Fails if there is none.
set -euo pipefail
imports=$(printf 'import %s;' "$@")
for py in "$(command -v python3 || true)" /usr/bin/python3; do
  if [ -n "$py" ] && [ -x "$py" ] && "$py" -c "$imports" 2>/dev/null; then
    echo "$py"
    exit 0
  fi
done
echo "find-python.sh: no python3 with: $*" >&2
exit 1
