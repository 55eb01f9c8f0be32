#!/usr/bin/env bash
# Times conv3 on a generated 2.80 installation of 1,000,000 message headers and
# 1,000,000 users beside dd moving the same bytes, and shows its peak memory at
# 1,000 and at 1,000,000 records each. Not a test; run by hand:
#
#   tools/conv3/bench.sh BUILD_DIR [RECORDS]
#
# The data lies in $TMPDIR (default /tmp), so on a disk unless that is a memory
# file system; bench/run.sh measures the same on /dev/shm. The reference is dd
# bs=1M conv=fsync copying "bbs.msg" and "user.fil" and appending what the new
# layouts add (6 bytes a header, 23 a user): the bytes conv3 reads and writes.
# Runs alternate between tool and reference; the medians of seven count.
set -euo pipefail
export LC_ALL=C
build=$(cd "${1:?usage: bench.sh BUILD_DIR [RECORDS]}" && pwd)
records=${2:-1000000}
conv3=$build/tools/conv3/conv3
bbsgen=$build/bench/bbsgen
for f in "$conv3" "$bbsgen" /usr/bin/time; do [[ -x $f ]] || { echo "missing $f (build conv3 and bbsgen)" >&2; exit 1; }; done

root=$(mktemp -d "${TMPDIR:-/tmp}/conv3-bench.XXXXXX")
trap 'cd /; rm -rf "$root"' EXIT
mkdir "$root/small" "$root/large"
"$bbsgen" --dir "$root/small" msg280=1000 user280=1000 >/dev/null
"$bbsgen" --dir "$root/large" "msg280=$records" "user280=$records" >/dev/null
printf 'Y' >"$root/yes"

now() { local t=$EPOCHREALTIME; REPLY=${t/./}; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# A fresh copy of the inputs; a second link to each keeps its cached pages when
# conv3 renames over it, so that dropping them is not charged to the tool.
fresh() {
  cd "$root"
  rm -rf "$root/work" "$root/hold"
  mkdir "$root/work" "$root/hold"
  cp "$1/bbs.msg" "$1/user.fil" "$root/work/"
  ln "$root/work/bbs.msg" "$root/work/user.fil" "$root/hold/"
  sync
}

tool_us=() ref_us=()
for run in 1 2 3 4 5 6 7; do
  fresh "$root/large"
  cd "$root/work"; now; t0=$REPLY
  "$conv3" <"$root/yes" >/dev/null
  now; tool_us+=($((REPLY - t0)))
  [[ $(stat -c %s bbs.msg) -eq $((records * 162)) && $(stat -c %s user.fil) -eq $((records * 96)) ]] ||
    { echo "conv3 did not convert" >&2; exit 1; }
  fresh "$root/large"
  cd "$root/work"; now; t0=$REPLY
  dd if=bbs.msg of=copy.msg bs=1M conv=fsync status=none
  dd if=/dev/zero of=copy.msg bs=1M count=$((records * 6)) iflag=count_bytes oflag=append conv=notrunc,fsync status=none
  dd if=user.fil of=copy.fil bs=1M conv=fsync status=none
  dd if=/dev/zero of=copy.fil bs=1M count=$((records * 23)) iflag=count_bytes oflag=append conv=notrunc,fsync status=none
  now; ref_us+=($((REPLY - t0)))
  cd "$root"
done

peak() {  # peak resident KiB of one run on the data in $1
  fresh "$1"
  (cd "$root/work" && /usr/bin/time -f %M -o "$root/mem" "$conv3" <"$root/yes" >/dev/null)
  tail -1 "$root/mem"
}

t=$(median "${tool_us[@]}") r=$(median "${ref_us[@]}")
printf 'conv3, %d headers + %d users (%d bytes in, %d out), data in %s\n' "$records" "$records" \
  $((records * (156 + 73))) $((records * (162 + 96))) "${TMPDIR:-/tmp}"
printf '  conv3              %8.1f ms\n' "$(echo "$t / 1000" | bc -l)"
printf '  dd reference       %8.1f ms\n' "$(echo "$r / 1000" | bc -l)"
printf '  ratio              %8.2f   (target 1.25)\n' "$(echo "$t / $r" | bc -l)"
printf '  peak RSS           %d KiB at 1,000 records each, %d KiB at %d\n' "$(peak "$root/small")" "$(peak "$root/large")" "$records"
