#!/bin/sh
# Runs every benchmark program in BUILD/bench: each prints its table, writes its
# Google Benchmark JSON to BUILD/bench/<name>.json and its figures to
# BUILD/bench/summary-<name>.json. The figures are merged into BUILD/bench/summary.json.
set -e
BUILD=${1:-build}
DIR="$BUILD/bench"
if [ ! -d "$DIR" ]; then
  echo "bench: no benchmark programs in $DIR"
  exit 0
fi
rm -f "$DIR"/summary-*.json "$DIR/summary.json"
status=0
for exe in "$DIR"/*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe")
  echo "== $name"
  "$exe" --benchmark_out="$DIR/$name.json" --benchmark_out_format=json || status=1
done
python3 - "$DIR" <<'PY'
import glob, json, os, sys
d = sys.argv[1]
merged = {}
for path in sorted(glob.glob(os.path.join(d, "summary-*.json"))):
    try:
        with open(path) as f:
            merged.update(json.load(f))
    except (OSError, ValueError) as e:
        print("bench: skipping %s: %s" % (path, e), file=sys.stderr)
with open(os.path.join(d, "summary.json"), "w") as f:
    json.dump(merged, f, indent=2, sort_keys=True)
    f.write("\n")
print("== summary (%s)" % os.path.join(d, "summary.json"))
print(json.dumps(merged, indent=2, sort_keys=True))
PY
exit $status
