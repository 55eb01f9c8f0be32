#!/usr/bin/env bash
# Benchmark of fwdconv (not a test): 100,000 forward entries in 10 queues
# against a bbs.msg of 1,000,000 headers. Reports fwdconv's elapsed time and
# peak RSS, the time of dd bs=1M reading the same files, and, where strace is
# installed, how many reads fwdconv made.
#
#   tools/fwdconv/bench.sh path/to/fwdconv [work-directory]
#
# The work directory (a fresh temporary one by default) receives about 160 MB.
set -euo pipefail

FWDCONV=$(realpath "${1:?usage: bench.sh path/to/fwdconv [work-directory]}")
WORK=${2:-$(mktemp -d)}
HEADERS=${HEADERS:-1000000}
ENTRIES=${ENTRIES:-100000}
QUEUES=10
mkdir -p "$WORK/seed"
cd "$WORK"

python3 - "$HEADERS" "$ENTRIES" "$QUEUES" <<'PY'
import random, struct, sys
headers, entries, queues = map(int, sys.argv[1:])
rnd = random.Random(4711)

def string(text, capacity):
    return bytes([len(text)]) + text.encode() + b"\0" * (capacity - len(text))

# 2.80 headers, MSGNUM 1, 3, 5, ...: even numbers are absent. An entry holds
# six digits at most, so the queues name messages below 1,000,000, which
# are the first half of the file; the bisection still spans all of it.
with open("seed/bbs.msg", "wb") as out:
    tail = string("DB0ABC", 6) + string("DL1ABC", 6) + string("12:00", 5) + string("01.01.96", 8) + \
           string("benchmark", 80) + b"\0" * 26 + b"\0"
    chunk = []
    for i in range(headers):
        record = struct.pack("<i", 2 * i + 1) + string("PB"[i % 2], 1) + string("N", 1) + \
                 struct.pack("<i", 1000) + string("DL%04d" % (i % 10000), 6) + tail
        assert len(record) == 156
        chunk.append(record)
        if len(chunk) == 65536:
            out.write(b"".join(chunk)); chunk = []
    out.write(b"".join(chunk))

# Queues of ascending numbers, one in ten of them not in bbs.msg.
per_queue = entries // queues
for q in range(queues):
    top = min(2 * headers, 1000000)
    numbers = sorted(rnd.randrange(1, top) for _ in range(per_queue))
    with open("seed/Q%02d.FWD" % q, "wb") as out:
        for n in numbers:
            if rnd.random() < 0.9:
                n |= 1
            else:
                n &= ~1
            line = ("%6d" % n) + "DB0ABC.#BAY.DEU.EU"
            out.write(string(line, 80))
PY

setup() {
  rm -f -- *.fwd *.FWD *.OLD *.NEW bbs.msg
  cp seed/* .
}

setup
echo "files: $(stat -c %s bbs.msg) bytes of bbs.msg, $(cat -- *.FWD | wc -c) bytes in $QUEUES queues"
# Warm the page cache so that both timings read from memory.
cat bbs.msg ./*.FWD > /dev/null

start=$(date +%s.%N)
for f in bbs.msg ./*.FWD; do dd if="$f" of=/dev/null bs=1M status=none; done
end=$(date +%s.%N)
echo "dd bs=1M over the same files: $(echo "$end - $start" | bc) s"

for run in 1 2 3; do
  setup
  cat bbs.msg ./*.FWD > /dev/null
  /usr/bin/time -o time.out -f "fwdconv run $run: %e s elapsed, %U s user, %S s system, peak RSS %M KiB" \
    "$FWDCONV" <<< Y > fwdconv.out
  echo "$(cat time.out); last line: $(tail -n 1 fwdconv.out | tr -d '\r')"
done
echo "converted: $(cat -- *.fwd | wc -c) bytes, $(grep -c 'Converting msg#' fwdconv.out) entries found"

if command -v strace > /dev/null; then
  setup
  strace -c -o strace.out "$FWDCONV" <<< Y > /dev/null
  echo "system calls of one run:"
  grep -E 'pread64|pwrite64|write|read|fsync|rename|total' strace.out | sed 's/^/  /'
fi
echo "work directory: $WORK"
