#!/usr/bin/env bash
# The suite's benchmark (bench/README.md, "Performance"): generates sample data
# into a memory-backed temporary directory, times each tool beside a reference
# that moves the same bytes (dd) or lists the same directories (ls -l), and
# prints a table of medians with each tool's peak memory.
#
#   bench/run.sh [--quick] [--runs N] [--build DIR] [--before DIR] [--only TOOL,...] [--cpu N|any] [--keep]
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$here/../build
runs=7
quick=0
before=
only=
keep=0
cpu=$(($(nproc --all) - 1))
args=("$@")
usage() {
  sed -n '7p' "${BASH_SOURCE[0]}" | sed 's/^#   //'
  cat <<'EOF'
  --quick      3 runs, and the large cases at a tenth of their size
  --runs N     runs of each tool and of its reference (default 7; the median counts)
  --build DIR  build directory holding the programs (default: the default preset's build/)
  --before DIR another build's programs, timed in turn with these on the same inputs (a before/after table)
  --only LIST  only these tools, e.g. --only msgdate,fwdconv
  --cpu N      run everything on CPU N (default: the last one), or --cpu any
  --keep       keep the generated data (its directory is printed)
EOF
}
while (($#)); do
  case $1 in
    --quick) quick=1 runs=3 ;;
    --runs) runs=${2:?}; shift ;;
    --build) build=${2:?}; shift ;;
    --before) before=${2:?}; shift ;;
    --only) only=,${2:?},; shift ;;
    --cpu) cpu=${2:?}; shift ;;
    --keep) keep=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
# One CPU for the tools and the references alike: moving between CPUs made the
# times of runs on this kind of machine differ by a fifth from run to run.
if [[ $cpu != any && -z ${BBS_BENCH_PINNED:-} ]] && taskset -c "$cpu" true 2>/dev/null; then
  BBS_BENCH_PINNED=$cpu exec taskset -c "$cpu" "${BASH_SOURCE[0]}" "${args[@]}"
fi
build=$(cd "$build" && pwd)
[[ -z $before ]] || before=$(cd "$before" && pwd)
((runs >= 1)) || { echo "run.sh: --runs must be at least 1" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "run.sh: needs /usr/bin/time (GNU time) for peak memory" >&2; exit 1; }

bbsgen=$build/bench/bbsgen
declare -A bin=(
  [msgdate]=$build/tools/msgdate/msgdate
  [conv3]=$build/tools/conv3/conv3
  [userzip]=$build/tools/userzip/userzip
  [fwdconv]=$build/tools/fwdconv/fwdconv
  [dirinfo]=$build/dirinfo/dirinfo
)
declare -A before_bin=()
if [[ -n $before ]]; then
  for k in "${!bin[@]}"; do before_bin[$k]=$before${bin[$k]#"$build"}; done
fi
[[ -x $bbsgen ]] || { echo "run.sh: $bbsgen is missing; build first: cmake --build --preset default" >&2; exit 1; }

# Memory-backed where available, so the disk's noise stays out.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  root=$(mktemp -d /dev/shm/bbsbench.XXXXXX)
else
  root=$(mktemp -d "${TMPDIR:-/tmp}/bbsbench.XXXXXX")
fi
cleanup() { cd /; if ((keep)); then echo "data kept in $root"; else rm -rf "$root"; fi; }
trap cleanup EXIT
printf 'Y' >"$root/yes"

big=1000000 area=100000 entries=100000
((quick)) && big=100000 area=10000 entries=10000

# ---- measuring ----

# Microseconds since the epoch, without a subshell.
now() { local t=$EPOCHREALTIME; REPLY=${t/./}; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
bytes() { stat -c %s "$@" | awk '{s+=$1} END {print s+0}'; }

# Every case defines: prepare_tool (fresh inputs into $work), tool (the timed
# run, in $work), prepare_ref, ref (the timed reference), and the text fields.
results=()
measure() {  # name label target refname pair-key units (records the memory figure is per)
  local name=$1 label=$2 target=$3 refname=$4 key=$5 units=$6
  local -a tt=() rt=() bt=()
  local r t0 status mem r_mem
  # One untimed pair first: the first run on new data is slower than the rest.
  prepare_tool; cd "$work"; tool || true; cd "$root"
  prepare_ref; cd "$work"; ref; cd "$root"
  if [[ -n $before ]]; then prepare_tool; cd "$work"; as_before tool || true; cd "$root"; fi
  for ((r = 0; r < runs; r++)); do
    if [[ -n $before ]]; then
      prepare_tool
      cd "$work"
      now; t0=$REPLY
      status=0; as_before tool || status=$?
      now; bt+=($((REPLY - t0)))
      cd "$root"
      ((status == 0)) || { echo "run.sh: $name of --before ended with status $status" >&2; exit 1; }
    fi
    prepare_tool
    cd "$work"
    now; t0=$REPLY
    status=0; tool || status=$?
    now; tt+=($((REPLY - t0)))
    cd "$root"
    ((status == 0)) || { echo "run.sh: $name ended with status $status" >&2; exit 1; }
    prepare_ref
    cd "$work"
    now; t0=$REPLY
    ref
    now; rt+=($((REPLY - t0)))
    cd "$root"
  done
  # Peak memory, the highest of three more runs under GNU time (whose start-up
  # is kept out of the times above).
  mem=0
  for ((r = 0; r < 3; r++)); do
    prepare_tool
    cd "$work"
    TOOL_WRAPPER="/usr/bin/time -f %M -o $root/mem" tool
    cd "$root"
    r_mem=$(tail -1 "$root/mem")
    if ((r_mem > mem)); then mem=$r_mem; fi
  done
  local tm rm bm=
  tm=$(median "${tt[@]}")
  rm=$(median "${rt[@]}")
  [[ -z $before ]] || bm=$(median "${bt[@]}")
  results+=("$name|$label|$tm|$refname|$rm|$target|$mem|$key|$units|$bm")
  printf '  %-9s %-46s %9.1f ms  %-24s %9.1f ms  %6.2fx  %6.0f KiB\n' "$name" "$label" "$(echo "$tm/1000" | bc -l)" \
    "$refname" "$(echo "$rm/1000" | bc -l)" "$(echo "$tm/$rm" | bc -l)" "$mem" >&2
}

# The command run with the --before build's programs in place of these.
as_before() {
  local -A mine=()
  local k status=0
  for k in "${!bin[@]}"; do mine[$k]=${bin[$k]}; bin[$k]=${before_bin[$k]}; done
  "$@" || status=$?
  for k in "${!mine[@]}"; do bin[$k]=${mine[$k]}; done
  return $status
}

# dd copying the input and writing the output's size: the bytes a converter
# moves. An output larger than its input gets the difference from /dev/zero.
dd_copy() {  # input output extra_bytes
  dd if="$1" of="$2" bs=1M conv=fsync status=none
  if (($3 > 0)); then
    dd if=/dev/zero of="$2" bs=1M count="$3" iflag=count_bytes oflag=append conv=notrunc,fsync status=none
  fi
}

# ---- the cases ----

# The speed targets hold for the large cases; at 1,000 records a run is mostly
# process start-up, and the row is there for its memory figure.
target() { if (($1 > 1000)); then echo "$2"; else echo "-"; fi; }

wanted() { [[ -z $only || $only == *,$1,* ]]; }
available() {
  if [[ ! -x ${bin[$1]} ]]; then
    echo "  $1: ${bin[$1]} is not built; skipped" >&2
    results+=("$1|not built||||||||")
    return 1
  fi
}
fmt() {  # 1000000 -> 1,000,000
  local s=$1 out=
  while ((${#s} > 3)); do out=,${s: -3}$out; s=${s:0:${#s}-3}; done
  echo "$s$out"
}

# A fresh working directory holding copies of the pristine inputs, for the tool
# and for its reference alike: the first read of pages just written costs more
# than a read of pages read before. A second link to each copy keeps its pages
# when the tool renames over it, so that the memory file system's page freeing
# is not charged to the tool (on a disk, dropping the old file is a cheap unlink).
fresh_work() {
  rm -rf "$root/work" "$root/hold"
  mkdir -p "$root/work" "$root/hold"
  work=$root/work
  local f
  for f in "$@"; do
    cp "$data/$f" "$work/$f"
    ln "$work/$f" "$root/hold/$f"
  done
}

case_msgdate() {  # headers
  local n=$1
  data=$root/data/msgdate-$n
  "$bbsgen" --dir "$data" "msg=$n" >/dev/null
  prepare_tool() { fresh_work bbs.msg; }
  tool() { ${TOOL_WRAPPER:-} "${bin[msgdate]}" </dev/null >/dev/null; }
  prepare_ref() { fresh_work bbs.msg; }
  ref() { dd_copy bbs.msg copy.msg 0; }
  measure msgdate "$(fmt "$n") MSGREC headers, $(fmt $((n * 162))) B" "$(target "$n" 1.25)" "dd copy" msgdate "$n"
}

case_conv3() {  # headers users
  local n=$1
  data=$root/data/conv3-$n
  "$bbsgen" --dir "$data" "msg280=$n" "user280=$n" >/dev/null
  cat "$data/bbs.msg" "$data/user.fil" >"$data/both.in"
  extra=$((n * (162 + 96) - n * (156 + 73)))
  prepare_tool() { fresh_work bbs.msg user.fil; }
  tool() { ${TOOL_WRAPPER:-} "${bin[conv3]}" <"$root/yes" >/dev/null; }
  prepare_ref() { fresh_work both.in; }
  ref() { dd_copy both.in copy.out "$extra"; }
  measure conv3 "$(fmt "$n") hdr + $(fmt "$n") users, $(fmt $((n * 229))) B in" "$(target "$n" 1.25)" "dd copy" conv3 "$n"
}

case_userzip() {  # users
  local n=$1
  data=$root/data/userzip-$n
  "$bbsgen" --dir "$data" "user=$n" >/dev/null
  extra=$((n * (109 - 96)))
  prepare_tool() { fresh_work user.fil; }
  tool() { ${TOOL_WRAPPER:-} "${bin[userzip]}" </dev/null >/dev/null; }
  prepare_ref() { fresh_work user.fil; }
  ref() { dd_copy user.fil copy.out "$extra"; }
  measure userzip "$(fmt "$n") USERREC users, $(fmt $((n * 96))) B in" "$(target "$n" 1.25)" "dd copy" userzip "$n"
}

case_fwdconv() {  # entries headers
  local e=$1 n=$2
  data=$root/data/fwdconv-$e-$n
  "$bbsgen" --dir "$data" "msg280=$n" "fwd=$e" >/dev/null
  local -a queues=()
  local f
  for f in "$data"/*.FWD; do
    f=${f##*/}
    [[ $f == DEST.FWD || $f == BBS.FWD ]] || queues+=("$f")
  done
  # One stream of the bytes fwdconv reads: bbs.msg and the queues back to back.
  (cd "$data" && cat bbs.msg "${queues[@]}") >"$root/data/fwd.in"
  mv "$root/data/fwd.in" "$data/read.in"
  prepare_tool() { fresh_work bbs.msg DEST.FWD BBS.FWD "${queues[@]}"; }
  tool() { ${TOOL_WRAPPER:-} "${bin[fwdconv]}" <"$root/yes" >/dev/null; }
  prepare_ref() { fresh_work read.in; }
  ref() { dd if=read.in of=/dev/null bs=1M status=none; }
  measure fwdconv "$(fmt "$e") entries, $(fmt "$n") headers" "$(target "$n" 2)" "dd read" fwdconv "$n"
}

case_dirinfo() {  # entries areas subdirs label
  local e=$1 areas=$2 subdirs=$3 shape=$4
  data=$root/data/dirinfo-$e-$areas-$subdirs
  "$bbsgen" --dir "$data" "area=$e" --areas "$areas" --subdirs "$subdirs" >/dev/null
  # ls -l lists what dirinfo lists: each area's top and its subdirectories.
  lsdirs=()
  local a d
  for a in ascii bin; do
    [[ -d $data/$a ]] || continue
    lsdirs+=("$a/")
    for d in "$data/$a"/*/; do [[ -d $d ]] && lsdirs+=("$a/$(basename "$d")/"); done
  done
  binarea=bin/
  ((areas == 2)) || binarea=
  prepare_tool() { rm -f "$data/DIRQRY.OUT"; cp "$data/DIRQRY.IN.orig" "$data/DIRQRY.IN"; work=$data; }
  tool() { ${TOOL_WRAPPER:-} "${bin[dirinfo]}" DB0BBS ./ ascii/ "$binarea" </dev/null >/dev/null; }
  prepare_ref() { work=$data; }
  ref() { ls -l "${lsdirs[@]}" >/dev/null; }
  cp "$data/DIRQRY.IN" "$data/DIRQRY.IN.orig"
  measure dirinfo "$(fmt "$e") entries, $shape" "$(target "$e" 1.25)" "ls -l" "dirinfo, $shape" "$e"
}

done_with() { rm -rf "$root/data" "$root/work" "$root/hold"; }

model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
fs=$(df -T "$root" | awk 'NR == 2 {print $2}')
pinned=${BBS_BENCH_PINNED:+, pinned to CPU $BBS_BENCH_PINNED}
echo "machine: $(nproc --all) CPUs, $model, $mem; data on $fs ($root); $runs runs, medians$pinned" >&2
echo "build: $build${before:+; before: $before}" >&2

for size in "$big" 1000; do
  if wanted msgdate && available msgdate; then case_msgdate "$size"; done_with; fi
  if wanted conv3 && available conv3; then case_conv3 "$size"; done_with; fi
  if wanted userzip && available userzip; then case_userzip "$size"; done_with; fi
done
if wanted fwdconv && available fwdconv; then
  case_fwdconv "$entries" "$big"; done_with
  case_fwdconv 1000 1000; done_with
fi
if wanted dirinfo && available dirinfo; then
  case_dirinfo "$area" 2 50 "2 areas x 50 subdirs"; done_with
  case_dirinfo "$area" 1 0 "one directory"; done_with
  case_dirinfo 1000 2 50 "2 areas x 50 subdirs"; done_with
  case_dirinfo 1000 1 0 "one directory"; done_with
fi

# ---- the tables ----
echo
echo "machine: $(nproc --all) CPUs, $model, $mem; data on $fs; median of $runs runs$pinned"
echo
if [[ -n $before ]]; then
  echo "| tool | work | tool time | before | after/before | reference | reference time | ratio | target | peak RSS |"
  echo "|---|---|---:|---:|---:|---|---:|---:|---|---:|"
else
  echo "| tool | work | tool time | reference | reference time | ratio | target | peak RSS |"
  echo "|---|---|---:|---|---:|---:|---|---:|"
fi
for row in "${results[@]}"; do
  IFS='|' read -r name label tm refname rm target mem key units bm <<<"$row"
  if [[ $label == "not built" ]]; then
    echo "| $name | not built | | | | | | |"
    continue
  fi
  awk -v n="$name" -v l="$label" -v t="$tm" -v rn="$refname" -v r="$rm" -v g="$target" -v m="$mem" -v b="$bm" 'BEGIN {
    ratio = t / r
    verdict = g == "-" ? "(memory only)" : (ratio <= g ? "<= " g " met" : "<= " g " MISSED")
    then_ = b == "" ? "" : sprintf(" %.1f ms | %.2f |", b / 1000, t / b)
    printf "| %s | %s | %.1f ms |%s %s | %.1f ms | %.2f | %s | %.2f MiB |\n", n, l, t / 1000, then_, rn, r / 1000, ratio,
      verdict, m / 1024 }'
done

# Peak memory of the small and the large case of each tool side by side: below
# 8 MiB, and the same at both sizes within 256 KiB: the resident set counts
# the pages of shared library code, and a large case runs code that a small
# one never reaches (a directory search that spills to scratch space and
# merges, for one). fwdconv may grow by 8 bytes a header beyond that.
echo
echo "| tool | peak RSS, small | peak RSS, large | growth | target |"
echo "|---|---:|---:|---:|---|"
declare -A small_mem small_units large_mem large_units
keys=()
for row in "${results[@]}"; do
  IFS='|' read -r name label tm refname rm target mem key units bm <<<"$row"
  [[ -n $key ]] || continue
  if ((units <= 1000)); then small_mem[$key]=$mem small_units[$key]=$units; else large_mem[$key]=$mem large_units[$key]=$units; keys+=("$key"); fi
done
for key in "${keys[@]}"; do
  [[ -n ${small_mem[$key]:-} ]] || continue
  awk -v k="$key" -v s="${small_mem[$key]}" -v su="${small_units[$key]}" -v l="${large_mem[$key]}" \
      -v lu="${large_units[$key]}" 'BEGIN {
    growth = (l - s) * 1024                      # bytes
    per = growth / (lu - su)
    allowed = ((k == "fwdconv") ? 8 * (lu - su) : 0) + 256 * 1024
    ok = s < 8 * 1024 && (k == "fwdconv" || l < 8 * 1024) && growth <= allowed
    printf "| %s | %.2f MiB at %d | %.2f MiB at %d | %+d KiB (%.1f B per record) | %s %s |\n", k, s / 1024, su,
      l / 1024, lu, l - s, per, (k == "fwdconv") ? "< 8 MiB, <= 8 B per header" : "< 8 MiB, same", ok ? "met" : "MISSED" }'
done
