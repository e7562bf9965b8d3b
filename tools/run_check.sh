#!/bin/sh
# Checks that `make run` builds only what it runs: its build line names the run target,
# and (with Ninja) nothing that target builds comes from the tests, the benchmarks or the
# fuzz targets. Usage: run_check.sh SOURCE_DIR BUILD_DIR
set -e
SRC=$1
BUILD=$2
line=$(make -s -n -C "$SRC" run BUILD="$BUILD" JOBS=1 | grep -- '--build' || true)
case "$line" in
*"--target run_programs"*) ;;
*)
    echo "make run builds: ${line:-nothing}" >&2
    exit 1
    ;;
esac
if [ ! -f "$BUILD/build.ninja" ]; then
    echo "not a Ninja tree: the commands are not listed"
    exit 0
fi
commands=$(ninja -C "$BUILD" -t commands run_programs)
for program in cubewright cubewright-server; do
    if ! printf '%s\n' "$commands" | grep -q -- "-o $program "; then
        echo "run_programs does not link $program" >&2
        exit 1
    fi
done
stray=$(printf '%s\n' "$commands" | grep -E '(/tests/|/bench/|gtest|benchmark|cw_gen_icons)' || true)
if [ -n "$stray" ]; then
    echo "run_programs builds more than it runs:" >&2
    printf '%s\n' "$stray" | head -5 >&2
    exit 1
fi
echo "make run: $(printf '%s\n' "$commands" | wc -l) commands, no tests or benchmarks"
