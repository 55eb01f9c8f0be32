#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Test "windows_matches_posix": the demo's sample BBS, and a larger one that
# bbsgen makes, are carried through their life twice, once by the POSIX
# programs and once by the Windows .exe files (under Wine in a cross build),
# each step with the same input; every step's standard output, standard error
# and status, and in the end every file the programs left, must be the same
# byte for byte.
#
#   compare_with_posix.sh DIRECTORY
#
# Environment: POSIX_BIN and WINDOWS_BIN, directories holding the programs by
# name (dirinfo, msgdate, ..., bbsgen and dirinfo.exe, ...); MAKE_OLD_BBS;
# SAMPLE_DIR, the source folder sample/; RUN_WINDOWS, the command that runs a
# Windows program (the Wine wrapper); PTYSHOW, the POSIX build's ptyshow;
# WINE_COM1, the link that COM1 of the Wine prefix names; FAKE_RIGCTLD, a
# stand-in daemon (fake_rigctld.py). ftqsy's banner is the one console text
# that differs by design: it names the Windows port form.
set -eu
work=$1
rm -rf "$work"
mkdir -p "$work/posix/bbs" "$work/windows"
failed=0

"$MAKE_OLD_BBS" "$work/posix/bbs" >/dev/null
sh "$SAMPLE_DIR/make-sample.sh" "$work/posix/bbs"
mkdir -p "$work/posix/newbase/mail" "$work/posix/generated"
cp -R "$work/posix/." "$work/windows/"

# step DIR INPUT PROGRAM ARGS...: runs the program in DIR of both trees and
# compares what each printed and its status.
n=0
step() {
  dir=$1
  input=$2
  program=$3
  shift 3
  n=$((n + 1))
  for side in posix windows; do
    out=$work/$side.$n
    status=0
    if [ "$side" = posix ]; then
      (cd "$work/$side/$dir" && printf '%s' "$input" | "$POSIX_BIN/$program" "$@") >"$out.out" 2>"$out.err" || status=$?
    else
      (cd "$work/$side/$dir" && printf '%s' "$input" | $RUN_WINDOWS "$WINDOWS_BIN/$program.exe" "$@") \
        >"$out.out" 2>"$out.err" || status=$?
    fi
    echo "$status" >"$out.status"
  done
  if [ "$program" = ftqsy ]; then
    sed 's|port(0-3, COMn or tcp:|port(0-3, /dev/... or tcp:|' "$work/windows.$n.out" >"$work/windows.$n.tmp"
    mv "$work/windows.$n.tmp" "$work/windows.$n.out"
  fi
  compare "$program $*"
}

# compare WHAT: the last step's texts and statuses on both sides.
compare() {
  for part in out err status; do
    if ! cmp -s "$work/posix.$n.$part" "$work/windows.$n.$part"; then
      echo "step $n ($1): the standard $part differs (POSIX first, then Windows):" >&2
      od -c "$work/posix.$n.$part" | head -20 >&2
      echo "----" >&2
      od -c "$work/windows.$n.$part" | head -20 >&2
      failed=1
    fi
  done
}

for program in dirinfo msgdate newmaildir fwdconv conv3 userzip bbsinspect bbsgen; do
  step bbs "" "$program" --version
  step bbs "" "$program" --help
done
step bbs "" ftqsy --version
step bbs "" msgdate --no-such-option
step bbs "" bbsinspect bbs.msg
step bbs "" bbsinspect user.fil DB0XYZ.FWD DB0ABC.FWD DEST.FWD
step bbs "N" fwdconv
step bbs "Y" fwdconv
step bbs "" bbsinspect --dump DB0XYZ.fwd
step bbs "" bbsinspect --dump missing.fil
step bbs "Y" conv3
step bbs "" bbsinspect --dump bbs.msg
step bbs "" msgdate
step bbs "" userzip
step bbs "" bbsinspect --json --dump user.fil
step bbs "" dirinfo N0CALL ./ files/ bin/
step bbs "" dirinfo N0CALL ./ files/ bin/
step newbase "$(printf '5000\nmail/\n')
" newmaildir
step newbase "" bbsinspect --dump bbs.msg
# Station-like files, each side's from its own bbsgen, through the same life.
step generated "" bbsgen msg280=400 user280=60 fwd=300 area=400 --queues 4 --subdirs 6
step generated "" bbsgen --no-such-option
step generated "Y" fwdconv
step generated "Y" conv3
step generated "" msgdate
step generated "" userzip
step generated "" bbsinspect bbs.msg user.fil
step generated "" dirinfo N0CALL ./ ascii/ bin/

# serial_step WINDOWS_PORT RATE FREQUENCY DELAY: ftqsy on a pseudo-terminal,
# which on Windows is the port COM1 maps to; what ptyshow saw of the bytes and
# the line setting is compared with the program's own texts.
serial_step() {
  port=$1
  shift
  n=$((n + 1))
  status=0
  "$PTYSHOW" "$POSIX_BIN/ftqsy" @PTY@ "$@" >"$work/posix.$n.raw" 2>"$work/posix.$n.err" || status=$?
  echo "$status" >"$work/posix.$n.status"
  status=0
  "$PTYSHOW" /bin/sh -c 'ln -sfn "$0" "$1" && shift && exec "$@"' @PTY@ "$WINE_COM1" \
    $RUN_WINDOWS "$WINDOWS_BIN/ftqsy.exe" "$port" "$@" >"$work/windows.$n.raw" 2>"$work/windows.$n.err" || status=$?
  ln -sfn /dev/null "$WINE_COM1"
  echo "$status" >"$work/windows.$n.status"
  # The terminal's own name comes first and differs from run to run.
  for side in posix windows; do
    sed -e 1d -e 's|port(0-3, COMn or tcp:|port(0-3, /dev/... or tcp:|' "$work/$side.$n.raw" >"$work/$side.$n.out"
  done
  compare "ftqsy on port $port $*"
}
serial_step 0 4800 01425000 0
serial_step COM1 9600 12345678 0
serial_step '\\.\COM1' 219 00000001 0
serial_step 0 199 01425000 0

# The daemon path, against one stand-in daemon that both sides talk to in turn.
rm -f "$work/daemon.port"
python3 "$FAKE_RIGCTLD" "$work/daemon.port" "$work/daemon.log" 4 &
daemon=$!
tries=0
until [ -s "$work/daemon.port" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { echo "the stand-in daemon did not start" >&2; exit 1; }
  sleep 0.1
done
daemon_port=$(cat "$work/daemon.port")
step bbs "" ftqsy "tcp:127.0.0.1:$daemon_port" 0 01425000 0
step bbs "" ftqsy "tcp:localhost:$daemon_port" 0 00700000 0
wait "$daemon"
# The lines the daemon was sent: the POSIX program's, then the same from Windows.
if [ "$(sed -n 1,2p "$work/daemon.log"; sed -n 5,6p "$work/daemon.log")" != \
     "$(sed -n 3,4p "$work/daemon.log"; sed -n 7,8p "$work/daemon.log")" ] || [ "$(wc -l <"$work/daemon.log")" -ne 8 ]; then
  echo "the daemon was sent different lines:" >&2
  cat "$work/daemon.log" >&2
  failed=1
fi
rm -f "$work/daemon.port" "$work/daemon.log"

# Every file and directory, by name and by its bytes.
if ! diff -r "$work/posix" "$work/windows" >"$work/tree.diff" 2>&1; then
  echo "the files the programs left differ:" >&2
  cat "$work/tree.diff" >&2
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "$n steps and $(find "$work/posix" -type f | wc -l) files alike"
