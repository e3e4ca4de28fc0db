#!/usr/bin/env bash
# The jobs the Makefile hands to the inner build and to ctest, seen through stand-ins for cmake and
# ctest that print their arguments and the job-server flags they inherit. make runs in a clean
# environment: an outer `make test JOBS=6` exports its variables.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cmake ctest; do
  cat >"$work/$tool" <<STUB
#!/bin/sh
echo "$tool \$* MAKEFLAGS=[\${MAKEFLAGS:-}]"
STUB
  chmod +x "$work/$tool"
done

cores=$(nproc 2>/dev/null || echo 2)
failures=0
# make arguments | the -j expected in every inner command
while IFS='|' read -r args expected; do
  # shellcheck disable=SC2086
  out=$(env -i PATH="$work:$PATH" HOME="${HOME:-/}" \
    make -s -C "$source_dir" BUILD_DIR="$work/build" $args test 2>&1) || {
    echo "make $args test failed: $out"; failures=$((failures + 1)); continue; }
  builds=$(grep -c -- "--build .* -j $expected MAKEFLAGS=\[\]$" <<<"$out" || true)
  runs=$(grep -c -- "^ctest .* -j $expected MAKEFLAGS=" <<<"$out" || true)
  if [ "$builds" != 1 ] || [ "$runs" != 1 ]; then
    echo "make $args test: expected -j $expected for the build (outside the job server) and for ctest, got:"
    echo "$out"
    failures=$((failures + 1))
  fi
done <<CASES
-j3|3
-k -j2|2
JOBS=5|5
-j3 JOBS=5|5
|$cores
-j|$cores
CASES
exit $((failures > 0))
