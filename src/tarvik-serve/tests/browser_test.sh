#!/usr/bin/env bash
# The browser test of tarvik-serve, run by CTest: skipped (exit status 77) with
# a line that says why when Node.js, puppeteer-core or chromium is missing.
#
#   browser_test.sh SERVE_BINARY
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "browser test skipped: Node.js is not installed"
  exit 77
fi
exec timeout 120 node "$here/browser.mjs" test "$1"
