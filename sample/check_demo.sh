#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Test of the demo (CTest "sample_demo"): runs demo.sh into DIRECTORY and
# checks that every stage of the sample BBS's life came out as it should.
#   check_demo.sh DIRECTORY   (the programs' paths in the environment, as for demo.sh)
set -eu
dir=$1
log=$dir.log
status=0
sh "$(dirname "$0")/demo.sh" "$dir" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "check_demo.sh: demo.sh ended with status $status" >&2
  exit 1
fi
missing=0
while IFS= read -r want; do
  if ! grep -qxF -- "$want" "$log"; then
    echo "check_demo.sh: missing line: $want" >&2
    missing=1
  fi
done <<'LINES'
Most likely: MSGREC280 (message header, BBS 2.80, 156 bytes), 7 records.
Most likely: USERREC280 (user record, BBS 2.80, 73 bytes), 5 records.
Most likely: FWDREC250 (forward entry, BBS 2.50, 81 bytes), 4 records.
Most likely: FWDREC (forward entry, BBS 2.80, 11 bytes), 3 records.
Most likely: MSGREC (message header, BBS 3.xx, 162 bytes), 7 records.
Most likely: USERREC (user record, BBS 3.xx, 96 bytes), 5 records.
Most likely: USER_REC (user record with ZIP, 109 bytes), 5 records.
Most likely: MSGREC (message header, BBS 3.xx, 162 bytes), 2 records.
<BEL>Conversion finished.
Conversion finished...
Conversion finished......
  1. fwdconv: the forward queues hold 2.50 entries
  1. conv3: bbs.msg holds 2.80 headers and user.fil 2.80 user records
  1. msgdate: 6 headers have a date shorter than 5 characters
  1. userzip: user.fil holds 3.xx user records, without ZIP
Nothing is left to do: every data file holds the newest layout.
conv3: the old files are kept as bbs.msg.v280 and user.fil.v280; to undo this run, rename them back to bbs.msg and user.fil
OK
/EX
newbase/mail: 5000.kld
5 bytes on the line: 00 50 42 01 0A
line setting left on it: 4800 baud, 8 data bits, no parity, 1 stop bit
LINES
# The rigctld step, or the note that it was skipped.
if command -v rigctld >/dev/null 2>&1 && command -v rigctl >/dev/null 2>&1; then
  rig_line="rig frequency read back: 14250000"
else
  rig_line="rigctld is not installed (Debian package libhamlib-utils): this step is skipped."
fi
if ! grep -qxF -- "$rig_line" "$log"; then
  echo "check_demo.sh: missing line: $rig_line" >&2
  missing=1
fi
if [ "$missing" -ne 0 ]; then
  cat "$log"
  exit 1
fi
# Short dates got the year's last two digits; the eight-character one did not.
year=$(date +%y)
grep -q "\"1203$year\"" "$log" && grep -q '"24.12.89"' "$log" || {
  echo "check_demo.sh: msgdate's dates are not in the dump" >&2
  exit 1
}
