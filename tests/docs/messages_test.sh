#!/usr/bin/env bash
# Every fixed message text of the libraries and the program must be explained on the
# troubleshooting page, so that a new message cannot land without its entry there. Fixed texts
# are the string constants with a blank in them and the literal error values; messages composed
# around a name or a position are kept in step by hand.
#
#   messages_test.sh <source dir>
set -uo pipefail
cd "$1"
page=docs/troubleshooting.md

sources=(vok/src tolmi/src layout_engine/src tuv/src site src)
mapfile -t texts < <(
  {
    # A constant may be wrapped after its "=": each file is read whole (-z).
    grep -rhozE 'string_view [a-z_]+ *=[[:space:]]*"([^"\\]|\\.)*"' "${sources[@]}" | tr '\n\0' ' \n'
    grep -rhoE 'Error\{"([^"\\]|\\.)*"\}' "${sources[@]}"
  } | grep -v '^ *$' | sed -E 's/^[^"]*"//; s/"\}?$//' | grep ' ' | sort -u
)

missing=0
for text in "${texts[@]}"; do
  # Unescape quotes; a text with a line break is looked up by its first line.
  wanted=$(printf '%s' "$text" | sed 's/\\"/"/g; s/\\n.*$//')
  if ! grep -qF -- "$wanted" "$page"; then
    echo "not on $page: $wanted"
    missing=$((missing + 1))
  fi
done
echo "${#texts[@]} messages checked, $missing missing"
((${#texts[@]} > 0 && missing == 0))
