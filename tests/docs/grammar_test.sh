#!/usr/bin/env bash
# Runs the TextMate grammar tests of editors/tests with the runner that .ci/run installs into
# editors/.tools (or one named by TMGRAMMAR_TEST). Exit status 77 tells CTest to skip.
set -euo pipefail
editors=$1

if ! command -v node >/dev/null 2>&1; then
  echo "Node.js is not installed; skipping the grammar tests."
  exit 77
fi
runner=${TMGRAMMAR_TEST:-$editors/.tools/node_modules/.bin/vscode-tmgrammar-test}
if [[ ! -x $runner ]]; then
  echo "vscode-tmgrammar-test is not installed (see .ci/run); skipping the grammar tests."
  exit 77
fi
cd "$editors"
"$runner" --config vscode/package.json 'tests/*.test.*'
