# shellcheck shell=bash disable=SC2154  # work, left, right: set by the sourcing script
# Shared by tools/compare-windows and tools/compare-arm64, which source it:
# two builds of the program run on fresh copies of the same BBS tree, and
# their stream bytes, exit status, files and log (the log's time stamps
# aside) must be the same.
#
# The sourcing script sets, before calling run_both or compare:
#   work              a scratch directory
#   left, right       the two sides' names (linux, windows; x86-64, arm64)
#   compare_stderr    1: standard error must be the same too (0 where the
#                     hosts write their paths differently)
# and defines run_side SIDE TREE OUT ERR: the program of SIDE in TREE, drive
# C: mapped to TREE and the configuration found through TLV, standard output
# into OUT, standard error into ERR; its exit status is the run's.
# compare and run_both count the differing runs in failures; finish_compare
# ends the script with them.

failures=0
compare_stderr=${compare_stderr:-1}

# The log with its time stamps masked.
masked_log() {
  sed -E 's/ +[0-9]{1,2}:[0-9]{2}:[0-9]{2}/ <time>/g; s/[0-9]{2}-[0-9]{2}-[0-9]{2}/<date>/g' "$1"
}

# compare NAME LEFT_TREE RIGHT_TREE LEFT_STATUS RIGHT_STATUS: the outputs are
# $work/NAME.SIDE.out (and .err).
compare() {
  local name=$1 left_tree=$2 right_tree=$3
  local ok=1
  if [ "$4" != "$5" ]; then
    echo "$name: exit status $4 on $left, $5 on $right"; ok=0
  fi
  if ! cmp -s "$work/$name.$left.out" "$work/$name.$right.out"; then
    echo "$name: the stream bytes differ"; cmp "$work/$name.$left.out" "$work/$name.$right.out" || true; ok=0
  fi
  if [ "$compare_stderr" = 1 ] && ! cmp -s "$work/$name.$left.err" "$work/$name.$right.err"; then
    echo "$name: standard error differs"
    diff "$work/$name.$left.err" "$work/$name.$right.err" | head -20 || true
    ok=0
  fi
  local file
  for file in $(cd "$left_tree" && find . -type f | sort) $(cd "$right_tree" && find . -type f | sort); do
    if [ ! -f "$left_tree/$file" ] || [ ! -f "$right_tree/$file" ]; then
      echo "$name: $file only on one side"; ok=0; continue
    fi
    case "$file" in
      */BBS.LOG) diff -q <(masked_log "$left_tree/$file") <(masked_log "$right_tree/$file") >/dev/null ||
                   { echo "$name: $file differs beyond its time stamps"; ok=0; } ;;
      *) cmp -s "$left_tree/$file" "$right_tree/$file" || { echo "$name: $file differs"; ok=0; } ;;
    esac
  done
  if [ $ok = 1 ]; then echo "$name: same bytes, files and log"; else failures=$((failures + 1)); fi
}

# run_both NAME SOURCE_TREE: each side's program on its own fresh copy of the
# tree, one after the other at the same path (messages name host paths), the
# tree then kept as $work/NAME.SIDE.
run_both() {
  local name=$1 source=$2 side status status_left=0 status_right=0
  for side in "$left" "$right"; do
    rm -rf "${work:?}/run" "${work:?}/$name.$side"
    cp -R "$source" "$work/run"
    status=0
    run_side "$side" "$work/run" "$work/$name.$side.out" "$work/$name.$side.err" || status=$?
    mv "$work/run" "$work/$name.$side"
    if [ "$side" = "$left" ]; then status_left=$status; else status_right=$status; fi
  done
  compare "$name" "$work/$name.$left" "$work/$name.$right" "$status_left" "$status_right"
}

finish_compare() {
  [ "$failures" = 0 ] || { echo "$failures comparison(s) failed"; exit 1; }
}
