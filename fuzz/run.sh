#!/usr/bin/env bash
# Runs fuzz targets side by side, each for SECONDS on its committed corpus.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]     (default: every built target)
# New inputs go to BUILD_DIR/fuzz-work/<target>/corpus, never into the
# repository; crashes and slow inputs land in BUILD_DIR/fuzz-work/<target>/.
# Exits non-zero when any target failed; the last lines of each log are shown.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:?build directory}
seconds=${2:?seconds}
shift 2
targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in "$build"/fuzz/fuzz_*; do
    [[ -x $exe ]] && targets+=("$(basename "$exe")")
  done
fi
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets built in $build/fuzz" >&2
  exit 1
fi

# A target runs on one input for at most a second and within 2 GiB; no
# single allocation may exceed 512 MiB.
limits=(-timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1)

# At most one target per core, so that a busy machine does not turn slow
# inputs into timeouts.
slots=$(nproc 2>/dev/null || echo 2)

start() {
  local t=$1 name=${1#fuzz_} dict
  local work=$build/fuzz-work/$t
  mkdir -p "$work/corpus"
  local args=("${limits[@]}" -max_total_time="$seconds" -artifact_prefix="$work/")
  case $name in
    vok_*) dict=vok ;;
    tolmi_render_markup) dict=tolmi ;;
    tolmi_parse_content | read_document) dict=document ;;
    layout) dict=layout ;;
    markdown_render) dict=markdown ;;
    *) dict= ;;
  esac
  [[ -n $dict ]] && args+=(-dict="fuzz/dict/$dict.dict")
  local corpora=("$work/corpus")
  [[ -d fuzz/corpus/$name ]] && corpora+=("fuzz/corpus/$name")
  "$build/fuzz/$t" "${args[@]}" "${corpora[@]}" >"$work/log" 2>&1
}

failed=0
report() {
  local t=$1 status=$2 line
  line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$build/fuzz-work/$t/log" | tail -n 1)
  echo "fuzz: $t $status: $line"
  if [[ $status == FAILED ]]; then
    failed=1
    grep -vE '^ +#[0-9]+ 0x' "$build/fuzz-work/$t/log" | tail -n 30
  fi
}

for ((first = 0; first < ${#targets[@]}; first += slots)); do
  batch=("${targets[@]:first:slots}")
  pids=()
  for t in "${batch[@]}"; do
    start "$t" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    if wait "${pids[$i]}"; then
      report "${batch[$i]}" ok
    else
      report "${batch[$i]}" FAILED
    fi
  done
done
exit $failed
