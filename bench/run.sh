#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# The suite's benchmark (bench/README.md, "Performance"): generates sample data
# into a memory-backed temporary directory, times each converter beside the
# limit program for its job (bench/limit/) and beside dd moving the same bytes,
# dirinfo beside ls -l, and prints a table of medians with peak memory.
#
#   bench/run.sh [--quick] [--runs N] [--build DIR] [--before DIR] [--only TOOL,...] [--cpu LIST|any] [--sizes LIST] [--keep]
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$here/../build
runs=7
quick=0
before=
only=
keep=0
clock=wall
sizes=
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
  --cpu LIST   run everything on these CPUs (default: the last one; 13,14 for two; on more than
               one, the limit programs run on the first alone), or --cpu any
  --clock cpu  time by the CPU time of each run (perf's task-clock; dd's from the shell's
               children times, to the millisecond) instead of the wall clock: on a machine that
               others load, waiting for the CPU stays out
  --sizes LIST record counts of the converters' cases (default 100,1000,10000,100000,1000000)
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
    --sizes) sizes=${2:?}; shift ;;
    --clock) clock=${2:?}; shift ;;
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
[[ $clock == wall || $clock == cpu ]] || { echo "run.sh: --clock is wall or cpu" >&2; exit 2; }
if [[ $clock == cpu ]] && ! perf stat -x, -e task-clock -o /dev/null true 2>/dev/null; then
  echo "run.sh: --clock cpu needs perf (linux-perf) and the right to count this user's tasks" >&2
  exit 1
fi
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

area=100000
((quick)) && area=10000
if [[ -z $sizes ]]; then
  sizes=100,1000,10000,100000,1000000
  ((quick)) && sizes=100,1000,10000,100000
fi
IFS=, read -r -a sizes <<<"$sizes"

# The limit programs, built here from bench/limit/ (plain C, nothing but libc),
# and the plain ones: the record converters' jobs before backups, locks and
# the write watch (bench/limit/replace.h), timed beside them for comparison.
for job in msgdate conv3 userzip fwdconv plain_msgdate plain_conv3 plain_userzip; do
  source=$here/limit/limit_$job.c
  [[ $job == plain_* ]] && source=$here/limit/$job.c
  "${CC:-cc}" -O2 -o "$root/limit_$job" "$source" ||
    { echo "run.sh: cannot build $source" >&2; exit 1; }
done
# The wall clock of one run, kept apart from the shell's fork (timerun.c).
"${CC:-cc}" -O2 -o "$root/timerun" "$here/timerun.c" || { echo "run.sh: cannot build $here/timerun.c" >&2; exit 1; }
# System calls of one run, where strace is there (counted once, untimed).
syscalls() {
  command -v strace >/dev/null || { REPLY=-; return; }
  "prepare_$1"
  cd "$work"
  TOOL_WRAPPER="strace -f -qq -o $root/calls" "$1" || true
  cd "$root"
  REPLY=$(grep -c -v -e '+++ exited' -e '--- SIG' "$root/calls")
}

# ---- measuring ----

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
# The lowest and the highest of the run-by-run ratios a[i] / b[i].
spread() {  # "a1 a2 ..." "b1 b2 ..."
  local -a a=($1) b=($2)
  local i
  for ((i = 0; i < ${#a[@]}; i++)); do echo "${a[i]} ${b[i]}"; done |
    awk 'NR == 1 {lo = hi = $1 / $2} {r = $1 / $2; if (r < lo) lo = r; if (r > hi) hi = r} END {printf "%.2f-%.2f", lo, hi}'
}

# The user and system time of the shell's children so far, in microseconds.
children_cpu() {
  times >"$root/times"  # its second line: "0m0.012s 0m0.034s"
  REPLY=$(awk 'NR == 2 {for (i = 1; i <= 2; i++) {split($i, p, /[ms]/); s += p[1] * 60 + p[2]}} END {printf "%d", s * 1000000}' "$root/times")
}

# One timed run of `$1` (tool, limit, ref) after its prepare step; the
# microseconds land in REPLY.
# On more than one CPU the limit programs (one thread each) run on the first
# of them alone: the tools' figure there is against the single-threaded limit.
single=
[[ ${BBS_BENCH_PINNED:-} == *[,-]* ]] && single=${BBS_BENCH_PINNED%%[,-]*}

timed() {
  local what=$1 t0 status=0 alone=0
  "prepare_$what"
  cd "$work"
  [[ -n $single && ($what == limit || $what == plain) ]] && alone=1
  ((alone)) && taskset -cp "$single" $$ >/dev/null
  if [[ $clock == cpu && $what != ref ]]; then
    TOOL_WRAPPER="perf stat -x, -e task-clock -o $root/clock" "$what" || status=$?
    REPLY=$(awk -F, '$3 == "task-clock" {printf "%d", $1 * 1000}' "$root/clock")
  elif [[ $clock == cpu ]]; then
    children_cpu; t0=$REPLY
    "$what" || status=$?
    children_cpu; REPLY=$((REPLY - t0))
  else
    : >"$root/clock"
    TOOL_WRAPPER="$root/timerun $root/clock" "$what" || status=$?
    REPLY=$(awk '{s += $1} END {printf "%d", s}' "$root/clock")
  fi
  ((alone)) && taskset -cp "$BBS_BENCH_PINNED" $$ >/dev/null
  cd "$root"
  ((status == 0)) || { echo "run.sh: $what of $name ended with status $status" >&2; exit 1; }
}

# Peak resident set of `$1`, the highest of three runs under GNU time (whose
# start-up is kept out of the times).
peak() {
  local what=$1 r r_mem mem=0
  for ((r = 0; r < 3; r++)); do
    "prepare_$what"
    cd "$work"
    TOOL_WRAPPER="/usr/bin/time -f %M -o $root/mem" "$what"
    cd "$root"
    r_mem=$(tail -1 "$root/mem")
    if ((r_mem > mem)); then mem=$r_mem; fi
  done
  REPLY=$mem
}

# Every case defines: prepare_tool (fresh inputs into $work) and tool (the
# timed run, in $work), the same for its limit program (prepare_limit, limit;
# has_limit=1) and for dd (prepare_ref, ref), and the text fields.
results=()
measure() {  # name label target refname pair-key units (records the memory figure is per)
  name=$1
  local label=$2 target=$3 refname=$4 key=$5 units=$6
  local -a tt=() lt=() rt=() bt=() pt=()
  local r n=$runs
  # Small cases are cheap and noisy: three times the runs.
  ((units > 10000)) || n=$((runs * 3))
  # One untimed round first: the first run on new data is slower than the rest.
  timed tool
  ((has_limit)) && timed limit
  ((has_plain)) && timed plain
  timed ref
  [[ -z $before ]] || { as_before timed tool; }
  for ((r = 0; r < n; r++)); do
    if [[ -n $before ]]; then as_before timed tool; bt+=("$REPLY"); fi
    timed tool; tt+=("$REPLY")
    if ((has_limit)); then timed limit; lt+=("$REPLY"); fi
    if ((has_plain)); then timed plain; pt+=("$REPLY"); fi
    timed ref; rt+=("$REPLY")
  done
  local tm lm=0 rm bm= mem lmem=0 lsp=- pm=0 calls=- lcalls=-
  tm=$(median "${tt[@]}")
  rm=$(median "${rt[@]}")
  if ((has_limit)); then lm=$(median "${lt[@]}"); lsp=$(spread "${tt[*]}" "${lt[*]}"); fi
  [[ -z $before ]] || bm=$(median "${bt[@]}")
  ((has_plain)) && pm=$(median "${pt[@]}")
  if ((has_limit)); then syscalls tool; calls=$REPLY; syscalls limit; lcalls=$REPLY; fi
  peak tool; mem=$REPLY
  if ((has_limit)); then peak limit; lmem=$REPLY; fi
  results+=("$name|$label|$tm|$lm|$refname|$rm|$target|$mem|$lmem|$key|$units|$bm|$lsp|$n|$pm|$calls|$lcalls")
  printf '  %-8s %-42s ours %9.2f ms  limit %9.2f ms (%s)  plain %9.2f ms  calls %s/%s  %-8s %9.2f ms  %6.0f KiB\n' "$name" \
    "$label" "$(echo "$tm/1000" | bc -l)" "$(echo "$lm/1000" | bc -l)" "$lsp" "$(echo "$pm/1000" | bc -l)" "$calls" "$lcalls" \
    "$refname" "$(echo "$rm/1000" | bc -l)" "$mem" >&2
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
  ${TOOL_WRAPPER:-} dd if="$1" of="$2" bs=1M conv=fsync status=none
  if (($3 > 0)); then
    ${TOOL_WRAPPER:-} dd if=/dev/zero of="$2" bs=1M count="$3" iflag=count_bytes oflag=append conv=notrunc,fsync status=none
  fi
}

# ---- the cases ----

# The converters' targets against their limit programs: 1.2 at 100 records
# (a run there is mostly starting the process), 1.05 at 1,000,000, and 0.85
# there where a second CPU can read while the first writes.
target() {
  case $1 in
    100) echo 1.2 ;;
    1000000) if [[ -n $single ]]; then echo 0.85; else echo 1.05; fi ;;
    *) echo - ;;
  esac
}

wanted() { [[ -z $only || $only == *,$1,* ]]; }
available() {
  if [[ ! -x ${bin[$1]} ]]; then
    echo "  $1: ${bin[$1]} is not built; skipped" >&2
    results+=("$1|not built||||||||||||")
    return 1
  fi
}
fmt() {  # 1000000 -> 1,000,000
  local s=$1 out=
  while ((${#s} > 3)); do out=,${s: -3}$out; s=${s:0:${#s}-3}; done
  echo "$s$out"
}

# A fresh working directory holding copies of the pristine inputs, for the tool
# and for its references alike: the first read of pages just written costs more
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
  tool() { ${TOOL_WRAPPER:-} "${bin[msgdate]}" </dev/null >/dev/null 2>&1; }
  has_limit=1
  prepare_limit() { fresh_work bbs.msg; }
  limit() { ${TOOL_WRAPPER:-} "$root/limit_msgdate" </dev/null >/dev/null 2>&1; }
  has_plain=1
  prepare_plain() { fresh_work bbs.msg; }
  plain() { ${TOOL_WRAPPER:-} "$root/limit_plain_msgdate" </dev/null >/dev/null 2>&1; }
  prepare_ref() { fresh_work bbs.msg; }
  ref() { dd_copy bbs.msg copy.msg 0; }
  measure msgdate "$(fmt "$n") MSGREC headers" "$(target "$n")" "dd copy" msgdate "$n"
}

case_conv3() {  # headers users
  local n=$1
  data=$root/data/conv3-$n
  "$bbsgen" --dir "$data" "msg280=$n" "user280=$n" >/dev/null
  cat "$data/bbs.msg" "$data/user.fil" >"$data/both.in"
  extra=$((n * (162 + 96) - n * (156 + 73)))
  prepare_tool() { fresh_work bbs.msg user.fil; }
  tool() { ${TOOL_WRAPPER:-} "${bin[conv3]}" <"$root/yes" >/dev/null 2>&1; }
  has_limit=1
  prepare_limit() { fresh_work bbs.msg user.fil; }
  limit() { ${TOOL_WRAPPER:-} "$root/limit_conv3" <"$root/yes" >/dev/null 2>&1; }
  has_plain=1
  prepare_plain() { fresh_work bbs.msg user.fil; }
  plain() { ${TOOL_WRAPPER:-} "$root/limit_plain_conv3" </dev/null >/dev/null 2>&1; }
  prepare_ref() { fresh_work both.in; }
  ref() { dd_copy both.in copy.out "$extra"; }
  measure conv3 "$(fmt "$n") headers + $(fmt "$n") users" "$(target "$n")" "dd copy" conv3 "$n"
}

case_userzip() {  # users
  local n=$1
  data=$root/data/userzip-$n
  "$bbsgen" --dir "$data" "user=$n" >/dev/null
  extra=$((n * (109 - 96)))
  prepare_tool() { fresh_work user.fil; }
  tool() { ${TOOL_WRAPPER:-} "${bin[userzip]}" </dev/null >/dev/null 2>&1; }
  has_limit=1
  prepare_limit() { fresh_work user.fil; }
  limit() { ${TOOL_WRAPPER:-} "$root/limit_userzip" </dev/null >/dev/null 2>&1; }
  has_plain=1
  prepare_plain() { fresh_work user.fil; }
  plain() { ${TOOL_WRAPPER:-} "$root/limit_plain_userzip" </dev/null >/dev/null 2>&1; }
  prepare_ref() { fresh_work user.fil; }
  ref() { dd_copy user.fil copy.out "$extra"; }
  measure userzip "$(fmt "$n") USERREC users" "$(target "$n")" "dd copy" userzip "$n"
}

case_fwdconv() {  # entries headers
  local e=$1 n=$2
  data=$root/data/fwdconv-$e-$n
  "$bbsgen" --dir "$data" "msg280=$n" "fwd=$e" >/dev/null
  queues=()
  local f
  for f in "$data"/*.FWD; do
    f=${f##*/}
    [[ $f == DEST.FWD || $f == BBS.FWD ]] || queues+=("$f")
  done
  # One stream of the bytes fwdconv reads: bbs.msg and the queues back to back.
  (cd "$data" && cat bbs.msg "${queues[@]}") >"$root/data/fwd.in"
  mv "$root/data/fwd.in" "$data/read.in"
  prepare_tool() { fresh_work bbs.msg DEST.FWD BBS.FWD "${queues[@]}"; }
  tool() { ${TOOL_WRAPPER:-} "${bin[fwdconv]}" <"$root/yes" >/dev/null 2>&1; }
  has_limit=1 has_plain=0
  prepare_limit() { fresh_work bbs.msg DEST.FWD BBS.FWD "${queues[@]}"; }
  limit() { ${TOOL_WRAPPER:-} "$root/limit_fwdconv" "${queues[@]}" <"$root/yes" >/dev/null 2>&1; }
  prepare_ref() { fresh_work read.in; }
  ref() { ${TOOL_WRAPPER:-} dd if=read.in of=/dev/null bs=1M status=none; }
  measure fwdconv "$(fmt "$e") entries, $(fmt "$n") headers" 1.05 "dd read" fwdconv "$n"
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
  has_limit=0 has_plain=0
  prepare_ref() { work=$data; }
  ref() { ${TOOL_WRAPPER:-} ls -l "${lsdirs[@]}" >/dev/null; }
  cp "$data/DIRQRY.IN" "$data/DIRQRY.IN.orig"
  local t=-
  ((e > 1000)) && t=1.25
  measure dirinfo "$(fmt "$e") entries, $shape" "$t" "ls -l" "dirinfo, $shape" "$e"
}

done_with() { rm -rf "$root/data" "$root/work" "$root/hold"; }

model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
fs=$(df -T "$root" | awk 'NR == 2 {print $2}')
pinned=${BBS_BENCH_PINNED:+, pinned to CPU $BBS_BENCH_PINNED}
[[ -z $single ]] || pinned+=", the limit programs on CPU $single alone"
echo "machine: $(nproc --all) CPUs, $model, $mem; data on $fs ($root); $runs runs, medians$pinned" >&2
echo "build: $build${before:+; before: $before}" >&2

for size in "${sizes[@]}"; do
  if wanted msgdate && available msgdate; then case_msgdate "$size"; done_with; fi
  if wanted conv3 && available conv3; then case_conv3 "$size"; done_with; fi
  if wanted userzip && available userzip; then case_userzip "$size"; done_with; fi
done
if wanted fwdconv && available fwdconv; then
  # 0.1, 1 and 10 entries a header, at a real BBS's size and at larger ones.
  fwd_headers=(${BBS_BENCH_FWD_HEADERS:-100 10000 1000000})
  ((quick)) && fwd_headers=(100 10000)
  for n in "${fwd_headers[@]}"; do
    for e in $((n / 10)) "$n" $((n * 10)); do
      # Ten million entries would be 810 MB of queues.
      ((e <= 1000000)) || continue
      case_fwdconv "$e" "$n"; done_with
    done
  done
fi
if wanted dirinfo && available dirinfo; then
  case_dirinfo "$area" 2 50 "2 areas x 50 subdirs"; done_with
  case_dirinfo "$area" 1 0 "one directory"; done_with
  case_dirinfo 1000 2 50 "2 areas x 50 subdirs"; done_with
  case_dirinfo 1000 1 0 "one directory"; done_with
fi

# ---- the tables ----
echo
echo "machine: $(nproc --all) CPUs, $model, $mem; data on $fs; medians$pinned; $clock clock"
echo
b_head= b_rule=
[[ -z $before ]] || { b_head=" before | ours/before |"; b_rule="---:|---:|"; }
echo "| tool | work | runs | ours |$b_head limit | ours/limit | per run | target | plain limit | ours/plain | system calls, ours / limit | reference | reference time | ours/reference | peak RSS | limit's peak RSS |"
echo "|---|---|---:|---:|$b_rule---:|---:|---:|---|---:|---:|---:|---|---:|---:|---:|---:|"
for row in "${results[@]}"; do
  IFS='|' read -r name label tm lm refname rm target mem lmem key units bm lsp n pm calls lcalls <<<"$row"
  if [[ $label == "not built" ]]; then
    echo "| $name | not built | | | | | | | | | | | | | | |"
    continue
  fi
  awk -v n="$name" -v l="$label" -v t="$tm" -v lm="$lm" -v rn="$refname" -v r="$rm" -v g="$target" -v m="$mem" \
      -v lmem="$lmem" -v b="$bm" -v sp="$lsp" -v runs="$n" -v pm="$pm" -v calls="$calls" -v lcalls="$lcalls" 'BEGIN {
    has_limit = lm > 0
    ratio = has_limit ? t / lm : t / r
    verdict = g == "-" ? "-" : (ratio <= g ? "<= " g " met" : "<= " g " MISSED")
    then_ = b == "" ? "" : sprintf(" %.2f ms | %.2f |", b / 1000, t / b)
    limit_cells = has_limit ? sprintf("%.2f ms | %.2f | %s", lm / 1000, t / lm, sp) : "- | - | -"
    lmem_cell = has_limit ? sprintf("%.2f MiB", lmem / 1024) : "-"
    plain_cells = pm > 0 ? sprintf("%.2f ms | %.2f", pm / 1000, t / pm) : "- | -"
    calls_cell = has_limit ? calls " / " lcalls : "-"
    printf "| %s | %s | %d | %.2f ms |%s %s | %s | %s | %s | %s | %.2f ms | %.2f | %.2f MiB | %s |\n", n, l, runs, t / 1000, then_,
      limit_cells, verdict, plain_cells, calls_cell, rn, r / 1000, t / r, m / 1024, lmem_cell }'
done

# Peak memory of each tool at its smallest, its next to largest and its
# largest case. Memory is fixed when the last two are the same within 256 KiB
# (fwdconv: and 8 bytes a header more): the resident set counts the pages of
# library code and of the fixed buffers that a run touches, and a small file
# touches only the part of its buffers it fills, so the smallest case is lower
# without the memory growing with the file. All below 8 MiB.
echo
echo "| tool | peak RSS, smallest | peak RSS, next to largest | peak RSS, largest | growth between the last two | target |"
echo "|---|---:|---:|---:|---:|---|"
declare -A rows_of
keys=()
for row in "${results[@]}"; do
  IFS='|' read -r name label tm lm refname rm target mem lmem key units bm lsp n pm calls lcalls <<<"$row"
  [[ -n $key ]] || continue
  [[ -n ${rows_of[$key]:-} ]] || keys+=("$key")
  rows_of[$key]+="$units $mem;"
done
for key in "${keys[@]}"; do
  tr ';' '\n' <<<"${rows_of[$key]}" | awk -v k="$key" 'NF == 2 {
      if (!($1 in peak) || $2 > peak[$1]) peak[$1] = $2
    } END {
      n = 0
      for (u in peak) us[++n] = u + 0
      if (n < 2) exit
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (us[j] < us[i]) { t = us[i]; us[i] = us[j]; us[j] = t }
      s = peak[us[1]]; su = us[1]; m = peak[us[n - 1]]; mu = us[n - 1]; l = peak[us[n]]; lu = us[n]
      growth = (l - m) * 1024
      allowed = ((k == "fwdconv") ? 8 * (lu - mu) : 0) + 256 * 1024
      ok = l < 8 * 1024 + ((k == "fwdconv") ? 8 * lu / 1024 : 0) && growth <= allowed
      printf "| %s | %.2f MiB at %d | %.2f MiB at %d | %.2f MiB at %d | %+d KiB (%.1f B per record) | %s %s |\n", k, s / 1024, su,
        m / 1024, mu, l / 1024, lu, l - m, growth / (lu - mu), (k == "fwdconv") ? "< 8 MiB and 8 B per header, <= 8 B per header more" : "< 8 MiB, same", ok ? "met" : "MISSED" }'
done
