#!/usr/bin/env bash
# Times msgdate on a generated bbs.msg of 1,000,000 headers (162 MB) against
# dd copying the same file with a final fsync, and shows msgdate's peak memory. Not a test; run by hand:
#   tools/msgdate/bench.sh BUILD_DIR [RECORDS]
set -euo pipefail
build=$(cd "${1:?usage: bench.sh BUILD_DIR [RECORDS]}" && pwd)
records=${2:-1000000}
msgdate=$build/tools/msgdate/msgdate
gen=$build/tools/msgdate/msgdate_bench_gen
for f in "$msgdate" "$gen"; do [[ -x $f ]] || { echo "missing $f (build msgdate and msgdate_bench_gen)" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$gen" source.msg "$records"
echo "file: $(stat -c %s source.msg) bytes, $records records"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }

# dd twice: into a new file, and over an existing copy, which like msgdate's
# rename over the old bbs.msg has to free the old file's blocks.
best_new= best_over= best_msgdate=
min() { if [[ -z $1 ]] || (( $(echo "$2 < $1" | bc) )); then echo "$2"; else echo "$1"; fi; }
for run in 1 2 3; do
  rm -f copy.msg && sync
  t_new=$(seconds dd if=source.msg of=copy.msg bs=1M conv=fsync status=none)
  sync
  t_over=$(seconds dd if=source.msg of=copy.msg bs=1M conv=fsync status=none)
  cp source.msg bbs.msg && sync
  t_msgdate=$(seconds "$msgdate")
  echo "run $run: dd new ${t_new}s, dd over ${t_over}s, msgdate ${t_msgdate}s"
  best_new=$(min "$best_new" "$t_new")
  best_over=$(min "$best_over" "$t_over")
  best_msgdate=$(min "$best_msgdate" "$t_msgdate")
done
echo "best of 3:"
echo "  dd bs=1M conv=fsync, new file:         ${best_new}s"
echo "  dd bs=1M conv=fsync, over an old copy: ${best_over}s"
echo "  msgdate:                               ${best_msgdate}s"
echo "  msgdate / dd new:  $(echo "scale=2; $best_msgdate / $best_new" | bc)"
echo "  msgdate / dd over: $(echo "scale=2; $best_msgdate / $best_over" | bc)"

cp source.msg bbs.msg && sync
if [[ -x /usr/bin/time ]]; then
  /usr/bin/time -v "$msgdate" 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed'
fi
