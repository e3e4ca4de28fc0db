#!/usr/bin/env bash
# Back up the named directories into dated archives, keeping the last $KEEP.
set -euo pipefail

KEEP=${KEEP:-7}
DEST="${BACKUP_DIR:-$HOME/backups}"
stamp=$(date +%Y-%m-%d_%H%M)

usage() {
  echo "usage: $0 [-n] DIR..." >&2
  exit 2
}

dry_run=0
while getopts ":n" opt; do
  case $opt in
    n) dry_run=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
(($# > 0)) || usage

mkdir -p "$DEST"
for dir in "$@"; do
  if [[ ! -d $dir ]]; then
    echo "skipping $dir: not a directory" >&2
    continue
  fi
  name=$(basename "$dir")
  archive="$DEST/${name}_${stamp}.tar.gz"
  if ((dry_run)); then
    echo "would write $archive"
  else
    tar -czf "$archive" -C "$(dirname "$dir")" "$name"
    echo "wrote $archive ($(du -h "$archive" | cut -f1))"
  fi
  # Oldest first; remove all but the newest $KEEP.
  mapfile -t old < <(ls -1t "$DEST/${name}_"*.tar.gz 2>/dev/null | tail -n +$((KEEP + 1)))
  for f in "${old[@]}"; do
    ((dry_run)) && echo "would remove $f" || rm -- "$f"
  done
done

cat <<EOT > "$DEST/last-run.txt"
finished: $(date -Iseconds)
dirs: $*
EOT
