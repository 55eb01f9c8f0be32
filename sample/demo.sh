#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# The life of a sample BBS, run by the target "demo": a directory as version
# 2.50 left it is carried to the newest layouts by fwdconv, conv3, msgdate
# and userzip, as the README's "Upgrading a BBS" says (a backup first, then
# "bbsinspect ." before and after each tool), with bbsinspect showing each
# file before and after; one run is undone and done again; dirinfo
# answers a request; newmaildir starts a second message base; and ftqsy sends
# a frequency command to a pseudo-terminal whose bytes are shown, and sets the
# frequency of a rigctld dummy rig (where Hamlib's rigctld is installed).
#
#   demo.sh DIRECTORY
#
# The programs' paths come in the environment (DIRINFO, MSGDATE, NEWMAILDIR,
# FWDCONV, CONV3, USERZIP, FTQSY, BBSINSPECT, MAKE_OLD_BBS, PTYSHOW). Only
# DIRECTORY is written, and it is removed first only when this script made it.
set -eu

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: demo.sh DIRECTORY" >&2
  exit 2
fi
demo=$1
here=$(cd "$(dirname "$0")" && pwd)
marker=.made-by-bbstools-demo
if [ -e "$demo" ]; then
  if [ ! -f "$demo/$marker" ]; then
    echo "demo.sh: $demo exists and was not made by this script; it is left alone" >&2
    exit 2
  fi
  rm -rf "$demo"
fi
mkdir -p "$demo/bbs" "$demo/newbase/mail"
: >"$demo/$marker"
bbs=$demo/bbs
newbase=$demo/newbase
out=$demo/.output

step() {
  printf '\n========== %s\n\n' "$*"
}

# run DIR INPUT PROGRAM ARGS...: runs the program in DIR with INPUT on its
# standard input, shows the command and the program's output (CR line ends
# dropped, the bell shown as <BEL>), and stops the demo on a non-zero status.
run() {
  dir=$1
  input=$2
  shift 2
  name=$(basename "$1")
  shift
  shown=$name
  for a in "$@"; do
    case $a in
      /*) shown="$shown $(basename "$a")" ;;
      *) shown="$shown $a" ;;
    esac
  done
  if [ -n "$input" ]; then
    # The input as a printf format: each line end written as \n.
    shown_input=$(printf '%s' "$input" | sed -e ':a' -e '$!N' -e 's/\n/\\n/' -e 'ta')
    case $input in
      *"
") shown_input="$shown_input\\n" ;;
    esac
    printf "%s\$ printf '%s' | %s\\n" "$(basename "$dir")" "$shown_input" "$shown"
  else
    printf '%s$ %s\n' "$(basename "$dir")" "$shown"
  fi
  eval "program=\$$(echo "$name" | tr 'a-z-' 'A-Z_')"
  status=0
  (cd "$dir" && printf '%s' "$input" | "$program" "$@") >"$out" 2>&1 || status=$?
  tr -d '\r' <"$out" | sed "s/$(printf '\007')/<BEL>/g"
  # userzip's only text has no line end.
  [ -z "$(tail -c 1 "$out")" ] || echo
  if [ "$status" -ne 0 ]; then
    echo "demo.sh: $name ended with status $status" >&2
    exit 1
  fi
}

# The files of the BBS directory with their sizes.
files() {
  for f in "$1"/*; do
    [ -f "$f" ] && printf '    %-12s %5s bytes\n' "$(basename "$f")" "$(wc -c <"$f" | tr -d ' ')"
  done
  return 0
}

# inspect FILE...: bbsinspect's verdict on each file, without the lines of
# the single layouts.
inspect() {
  (cd "$bbs" && "$BBSINSPECT" "$@") >"$out"
  grep -v '^  ' "$out"
}

# way: what "bbsinspect ." says of the BBS directory, the steps still to run.
way() {
  echo "bbs$ bbsinspect ."
  (cd "$bbs" && "$BBSINSPECT" .)
}

# table DIR FILE COLUMNS: the records as bbsinspect --dump shows them, cut to
# the first COLUMNS characters.
table() {
  (cd "$1" && "$BBSINSPECT" --dump "$2") >"$out"
  sed -n '/^Records as/p' "$out"
  sed -n '/^Records as/,$p' "$out" | sed 1d | cut -c "1-$3" | sed 's/ *$//'
}

step "1. A BBS directory as version 2.50 left it"
echo "The 2.80 BBS has taken over: message headers and users are in its layouts,"
echo "but the forward queues still name their messages by number (2.50), and the"
echo "message dates have four characters (day and month)."
echo
"$MAKE_OLD_BBS" "$bbs"
files "$bbs"
echo
echo "bbsinspect tells what each file holds; the whole report for bbs.msg:"
echo
(cd "$bbs" && "$BBSINSPECT" bbs.msg)
echo
inspect user.fil DB0XYZ.FWD DB0ABC.FWD DEST.FWD
echo
echo "Before the upgrade: a backup of the whole directory, then the way to go."
echo
echo "bbs$ cp -R . ../bbs-backup"
cp -R "$bbs" "$demo/bbs-backup"
way

step "2. fwdconv: the forward queues to the 2.80 layout"
echo "Each entry now names the position of its message's header in bbs.msg."
echo "Message 1004 is gone, so its entry is dropped; DEST.FWD and BBS.FWD stay."
echo
run "$bbs" "Y" fwdconv
echo
files "$bbs"
echo
inspect DB0XYZ.fwd DB0XYZ.OLD
echo
table "$bbs" DB0XYZ.fwd 40
echo
way

step "3. conv3: message headers and users from 2.80 to 3.xx"
run "$bbs" "Y" conv3
echo
inspect bbs.msg user.fil
echo
echo "The run can be undone by the renames its backup line names, and done again:"
echo "bbs$ mv bbs.msg.v280 bbs.msg; mv user.fil.v280 user.fil"
mv "$bbs/bbs.msg.v280" "$bbs/bbs.msg"
mv "$bbs/user.fil.v280" "$bbs/user.fil"
inspect bbs.msg user.fil
echo
run "$bbs" "Y" conv3
echo
way

step "4. msgdate: the short message dates get the year"
echo "msgdate reads headers of the 3.xx layout, so it runs after conv3."
echo
echo "Before:"
table "$bbs" bbs.msg 122
echo
run "$bbs" "" msgdate
echo
echo "After:"
table "$bbs" bbs.msg 122
echo
way

step "5. userzip: the ZIP field for every user"
run "$bbs" "" userzip
echo
inspect user.fil
echo
way
echo
table "$bbs" user.fil 200
echo
echo "The same records as JSON Lines, the first of them:"
(cd "$bbs" && "$BBSINSPECT" --json --dump user.fil) >"$out"
sed -n 2p "$out"

step "6. dirinfo answers a request for general directory information"
sh "$here/make-sample.sh" "$bbs"
echo "The BBS has left the request DIRQRY.IN and has file areas files/ and bin/."
echo
run "$bbs" "" dirinfo N0CALL ./ files/ bin/
echo "---- DIRQRY.OUT ----"
tr -d '\r' <"$bbs/DIRQRY.OUT"

step "7. newmaildir starts a second message base in another directory"
run "$newbase" "$(printf '5000\nmail/\n')
" newmaildir
echo
echo "newbase/mail: $(ls "$newbase/mail")"
echo
(cd "$newbase" && "$BBSINSPECT" bbs.msg) >"$out"
grep -v '^  ' "$out"
echo
table "$newbase" bbs.msg 122

step "8. ftqsy sends a frequency command to a pseudo-terminal"
echo "The pseudo-terminal stands in for the serial line to the transceiver;"
echo "the five bytes are the frequency 01425000, least significant pair first,"
echo "and the command byte 0A."
echo
run "$demo" "" ptyshow "$FTQSY" @PTY@ 4800 01425000 0

step "9. ftqsy sets the frequency of a rig that rigctld holds"
if ! command -v rigctld >/dev/null 2>&1 || ! command -v rigctl >/dev/null 2>&1; then
  echo "rigctld is not installed (Debian package libhamlib-utils): this step is skipped."
else
  echo "rigctld -m 1 is Hamlib's dummy rig, on 127.0.0.1 only. ftqsy gives the daemon"
  echo "the frequency 01425000 (in 10 Hz) as 14250000 Hz; rigctl reads it back."
  echo
  # A port of our own: one where no daemon answers yet, and whose daemon is ours.
  rigctld_pid=
  trap 'if [ -n "$rigctld_pid" ]; then kill "$rigctld_pid" 2>/dev/null; fi' EXIT
  for port in 45340 45342 45344 45346 45348 45350 45352 45354; do
    rigctl -m 2 -r "127.0.0.1:$port" f >/dev/null 2>&1 && continue
    (cd "$demo" && exec rigctld -m 1 -T 127.0.0.1 -t "$port") >"$demo/rigctld.log" 2>&1 &
    rigctld_pid=$!
    tries=0
    until rigctl -m 2 -r "127.0.0.1:$port" f >/dev/null 2>&1; do
      tries=$((tries + 1))
      if [ "$tries" -gt 50 ] || ! kill -0 "$rigctld_pid" 2>/dev/null; then
        kill "$rigctld_pid" 2>/dev/null || true
        rigctld_pid=
        break
      fi
      sleep 0.1
    done
    [ -n "$rigctld_pid" ] && break
  done
  if [ -z "$rigctld_pid" ]; then
    echo "demo.sh: rigctld did not start (see $demo/rigctld.log)" >&2
    exit 1
  fi
  run "$demo" "" ftqsy "tcp:127.0.0.1:$port" 0 01425000 0
  echo
  echo "rig frequency read back: $(rigctl -m 2 -r "127.0.0.1:$port" f)"
  kill "$rigctld_pid"
  wait "$rigctld_pid" 2>/dev/null || true
  rigctld_pid=
fi

rm -f "$out"
echo
echo "All of it is in $demo."
