#!/usr/bin/env bash
# Times userzip on a generated user file of 1,000,000 users beside dd moving the
# same bytes, and shows its peak memory at 1,000 and at 1,000,000 users. Not a
# test; run by hand:
#
#   tools/userzip/bench.sh BUILD_DIR [RECORDS]
#
# The data lies in $TMPDIR (default /tmp), so on a disk unless that is a memory
# file system; bench/run.sh measures the same on /dev/shm. The reference is dd
# bs=1M conv=fsync copying "user.fil" and appending the 13 bytes a user that
# the ZIP layout adds: the bytes userzip reads and writes. Runs alternate
# between tool and reference; the medians of seven count.
set -euo pipefail
export LC_ALL=C
build=$(cd "${1:?usage: bench.sh BUILD_DIR [RECORDS]}" && pwd)
records=${2:-1000000}
userzip=$build/tools/userzip/userzip
bbsgen=$build/bench/bbsgen
for f in "$userzip" "$bbsgen" /usr/bin/time; do [[ -x $f ]] || { echo "missing $f (build userzip and bbsgen)" >&2; exit 1; }; done

root=$(mktemp -d "${TMPDIR:-/tmp}/userzip-bench.XXXXXX")
trap 'cd /; rm -rf "$root"' EXIT
mkdir "$root/small" "$root/large"
"$bbsgen" --dir "$root/small" user=1000 >/dev/null
"$bbsgen" --dir "$root/large" "user=$records" >/dev/null
extra=$((records * 13))

now() { local t=$EPOCHREALTIME; REPLY=${t/./}; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# A fresh copy of the input; a second link to it keeps its cached pages when
# userzip renames over it, so that dropping them is not charged to the tool.
fresh() {
  cd "$root"
  rm -rf "$root/work" "$root/hold"
  mkdir "$root/work" "$root/hold"
  cp "$1/user.fil" "$root/work/"
  ln "$root/work/user.fil" "$root/hold/"
  sync
}

tool_us=() ref_us=()
for run in 1 2 3 4 5 6 7; do
  fresh "$root/large"
  cd "$root/work"; now; t0=$REPLY
  "$userzip" </dev/null >/dev/null
  now; tool_us+=($((REPLY - t0)))
  [[ $(stat -c %s user.fil) -eq $((records * 109)) ]] || { echo "userzip did not convert" >&2; exit 1; }
  fresh "$root/large"
  cd "$root/work"; now; t0=$REPLY
  dd if=user.fil of=copy bs=1M conv=fsync status=none
  dd if=/dev/zero of=copy bs=1M count="$extra" iflag=count_bytes oflag=append conv=notrunc,fsync status=none
  now; ref_us+=($((REPLY - t0)))
  cd "$root"
done

peak() {  # peak resident KiB of one run on the data in $1
  fresh "$1"
  (cd "$root/work" && /usr/bin/time -f %M -o "$root/mem" "$userzip" </dev/null >/dev/null)
  tail -1 "$root/mem"
}

t=$(median "${tool_us[@]}") r=$(median "${ref_us[@]}")
printf 'userzip, %d users (%d bytes in, %d out), data in %s\n' "$records" $((records * 96)) $((records * 109)) "${TMPDIR:-/tmp}"
printf '  userzip            %8.1f ms\n' "$(echo "$t / 1000" | bc -l)"
printf '  dd reference       %8.1f ms\n' "$(echo "$r / 1000" | bc -l)"
printf '  ratio              %8.2f   (target 1.25)\n' "$(echo "$t / $r" | bc -l)"
printf '  peak RSS           %d KiB at 1,000 users, %d KiB at %d\n' "$(peak "$root/small")" "$(peak "$root/large")" "$records"
