#!/bin/sh
# Runs the libFuzzer targets of a CW_FUZZ tree.
#
#   run.sh smoke <program> <target folder> <work folder> <seconds>
#       one target from a fresh work folder: its corpus and regressions first, then
#       fuzzing until the time is up (the smoke test of `make fuzz-smoke`)
#   run.sh fuzz <build folder> <seconds> [target ...]
#       every target (or the named ones) in turn, keeping what each finds in
#       <build>/fuzz/work/<target>/corpus between runs, then a table of the figures;
#       FUZZ_RUNS=<n> also ends each target after n executions
#   run.sh merge <build folder> [target ...]
#       adds the inputs of the work corpus that reach new coverage to the committed one
#
# Findings are written to <work folder>/artifacts/; a run with a finding fails.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
targets_all="protocol map_transfer map_cache vxl config address session server kv6 png wav
  http server_list news lan_reply ping"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# run_one <program> <target folder> <work folder> <seconds> <log>
run_one() {
  prog=$1 src=$2 work=$3 seconds=$4 log=$5
  mkdir -p "$work/corpus" "$work/artifacts"
  set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="$work/artifacts/"
  [ -n "${FUZZ_RUNS:-}" ] && set -- "$@" -runs="$FUZZ_RUNS"
  [ -f "$src/dict" ] && set -- "$@" -dict="$src/dict"
  # Flags of the target's own, one a line.
  if [ -f "$src/options" ]; then
    while read -r flag; do
      case "$flag" in -*) set -- "$@" "$flag" ;; esac
    done <"$src/options"
  fi
  set -- "$@" "$work/corpus" "$src/corpus"
  [ -d "$src/regressions" ] && set -- "$@" "$src/regressions"
  "$prog" "$@" >"$log" 2>&1
}

# The figures of one run's log: executions per second, executions, coverage, features.
figures() {
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$1" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$1" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$1" | tail -1 | cut -d' ' -f2)
  echo "${rate:-?} ${execs:-?} ${cov:-?} ${ft:-?}"
}

mode=${1:-}
case "$mode" in
smoke)
  prog=$2 src=$3 work=$4 seconds=$5
  rm -rf "$work"
  mkdir -p "$work"
  if ! run_one "$prog" "$src" "$work" "$seconds" "$work/log"; then
    tail -n 60 "$work/log"
    echo "finding kept in $work/artifacts/" >&2
    exit 1
  fi
  set -- $(figures "$work/log")
  echo "$(basename "$src"): $1 exec/s, $2 executions, cov $3, ft $4"
  ;;
fuzz)
  build=$2 seconds=$3
  shift 3
  targets=${*:-$targets_all}
  status=0
  summary=""
  for t in $targets; do
    work="$build/fuzz/work/$t"
    mkdir -p "$work"
    log="$work/log-$(date +%Y%m%d-%H%M%S)"
    echo "fuzzing $t for ${seconds}s (log: $log)"
    result=ok
    run_one "$build/fuzz/fuzz_$t" "$here/$t" "$work" "$seconds" "$log" || { result=FINDING; status=1; }
    set -- $(figures "$log")
    summary="$summary$(printf '%-13s %10s %12s %7s %8s  %s' "$t" "$1" "$2" "$3" "$4" "$result")
"
    [ "$result" = ok ] || tail -n 40 "$log"
  done
  printf '%-13s %10s %12s %7s %8s\n' target exec/s executions cov ft
  printf '%s' "$summary"
  exit $status
  ;;
merge)
  build=$2
  shift 2
  targets=${*:-$targets_all}
  for t in $targets; do
    "$build/fuzz/fuzz_$t" -merge=1 "$here/$t/corpus" "$build/fuzz/work/$t/corpus"
  done
  ;;
*)
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
  ;;
esac
