#!/usr/bin/env bash
# Runs the examples of README.md and docs/*.md that are marked runnable, against the built program,
# so that every command a reader copies works as written.
#
#   run_examples.sh <tarvik binary> <source dir> [<tarvik-check binary>]
#
# Two kinds of fenced block are runnable:
#
#   ```sh runnable           a script; it must exit with status 0
#   ```console runnable      a transcript: each "$ " line is a command, and the lines up to the
#                            next command are what it prints (standard output and standard error
#                            together; trailing blank lines do not count)
#
# A table that follows the line "<!-- runnable: markup table" shows page bodies and their HTML:
# each row whose first two cells are code is built as a one-page project and its HTML compared.
#
# The blocks of one file run in order in one sandbox, a directory that looks like the root of a
# checkout after `make`: a fresh copy of examples/ (without its output), build/tarvik, and tarvik
# itself on the PATH, and the same for tarvik-check when it is built; without it, the commands of
# transcripts that run tarvik-check are skipped. Later blocks see what earlier blocks of the same
# file did.
set -uo pipefail

binary=$(realpath "$1")
source_dir=$(realpath "$2")
check_binary=${3:+$(realpath "$3")}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
skipped=0
fail() { # <file> <line> <what>
  echo "FAIL $1:$2: $3"
  failed=$((failed + 1))
}

new_sandbox() { # <name>
  local dir=$scratch/$1
  mkdir -p "$dir/build" "$dir/bin"
  cp -R "$source_dir/examples" "$dir/examples"
  rm -rf "$dir/examples/dist"
  ln -s "$binary" "$dir/build/tarvik"
  ln -s "$binary" "$dir/bin/tarvik"
  if [[ -n $check_binary ]]; then
    ln -s "$check_binary" "$dir/build/tarvik-check"
    ln -s "$check_binary" "$dir/bin/tarvik-check"
  fi
  echo "$dir"
}

# Runs one transcript block held in the array `block` (its first line at $2 of file $1).
run_console() {
  local file=$1 first=$2 sandbox=$3
  local i=0 n=${#block[@]}
  while ((i < n)); do
    local line=${block[i]}
    if [[ $line != '$ '* ]]; then
      fail "$file" $((first + i)) "output without a command before it: $line"
      return
    fi
    local command=${line#'$ '} at=$((first + i))
    local expected=() j=$((i + 1))
    while ((j < n)) && [[ ${block[j]} != '$ '* ]]; do
      expected+=("${block[j]}")
      j=$((j + 1))
    done
    if [[ -z $check_binary && $command == *tarvik-check* ]]; then
      skipped=$((skipped + 1))
      i=$j
      continue
    fi
    local want got
    want=$(printf '%s\n' "${expected[@]+"${expected[@]}"}")
    got=$(cd "$sandbox" && PATH="$sandbox/bin:$PATH" bash -c "$command" 2>&1 </dev/null)
    if [[ $got == "$want" ]]; then
      passed=$((passed + 1))
    else
      fail "$file" "$at" "\$ $command"
      diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/    /'
    fi
    i=$j
  done
}

run_script() {
  local file=$1 first=$2 sandbox=$3
  local script=$scratch/script.sh output
  printf '%s\n' "${block[@]}" >"$script"
  if output=$(cd "$sandbox" && PATH="$sandbox/bin:$PATH" bash -euo pipefail "$script" 2>&1 </dev/null); then
    passed=$((passed + 1))
  else
    fail "$file" "$first" "script failed with status $?"
    printf '%s\n' "$output" | sed 's/^/    /'
  fi
}

# Builds the body of one markup-table row as the only page of a project whose layout writes the
# page's HTML alone, and compares the output.
check_markup_row() { # <file> <line> <body> <expected html>
  local project=$scratch/markup
  rm -rf "$project"
  mkdir -p "$project/layouts"
  printf '"dist_dir" >~< "out"\n' >"$project/config.vok"
  printf '{ page.content }' >"$project/layouts/bare.layout"
  printf '"title" >~< "t" "layout" >~< "bare" "description" >~< "d"\n(^-^)\n%s\n' "$3" \
    >"$project/index.etolmi"
  local status got
  status=$("$binary" build "$project" 2>&1)
  got=$(cat "$project/out/index.html" 2>/dev/null)
  if [[ $got == "$4" ]]; then
    passed=$((passed + 1))
  else
    fail "$1" "$2" "markup \`$3\` gave \`$got\` ($status), not \`$4\`"
  fi
}

blocks=0
for path in "$source_dir/README.md" "$source_dir"/docs/*.md; do
  [[ -f $path ]] || continue
  file=${path#"$source_dir/"}
  sandbox=""
  kind="" block=() number=0 first=0 in_table=0
  while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    if [[ -z $kind ]]; then
      if [[ $line == '<!-- runnable: markup table'* ]]; then
        in_table=1
        continue
      fi
      if ((in_table)); then
        if [[ $line != '|'* ]]; then
          in_table=0
        elif [[ $line =~ ^\|\ \`([^\`]*)\`\ \|\ \`([^\`]*)\`\ \| ]]; then
          check_markup_row "$file" "$number" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
          blocks=$((blocks + 1))
        fi
        continue
      fi
      if [[ $line =~ ^\`\`\`(sh|console)[[:space:]]+runnable[[:space:]]*$ ]]; then
        kind=${BASH_REMATCH[1]} block=() first=$((number + 1))
      fi
      continue
    fi
    if [[ $line == '```' ]]; then
      [[ -n $sandbox ]] || sandbox=$(new_sandbox "sandbox$blocks")
      blocks=$((blocks + 1))
      if [[ $kind == console ]]; then
        run_console "$file" "$first" "$sandbox"
      else
        run_script "$file" "$first" "$sandbox"
      fi
      kind=""
      continue
    fi
    block+=("$line")
  done <"$path"
  [[ -z $kind ]] || fail "$file" "$first" "runnable block is never closed"
done

if ((blocks == 0)); then
  fail "docs" 0 "no runnable block found; the marker may have changed"
fi
echo "$passed passed, $failed failed, $skipped skipped (no tarvik-check)"
((failed == 0))
