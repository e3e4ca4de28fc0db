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
# The layout grammar embeds the editor's HTML grammar; a small stand-in takes its place so that
# the tests show the layout tags winning inside HTML attribute values.
"$runner" --config vscode/package.json -g tests/html-stand-in.tmLanguage.json 'tests/*.test.*'
