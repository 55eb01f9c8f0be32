#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Makes a fresh Wine prefix for the tests: COM1 is the link COM1_LINK (to
# /dev/null, repointed at a pseudo-terminal only by the serial test), COM2-COM4
# are /dev/null. Run only where serial-guard.sh --check holds.
#
#   wine-prefix.sh [--if-missing] PREFIX COM1_LINK
set -eu
if_missing=0
if [ "${1:-}" = "--if-missing" ]; then
  if_missing=1
  shift
fi
[ "$#" -eq 2 ] || { echo "usage: wine-prefix.sh [--if-missing] PREFIX COM1_LINK" >&2; exit 2; }
prefix=$1
com1=$2
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/serial-guard.sh" --check || {
  echo "wine-prefix.sh: /dev/ttyS* are real devices here; run inside serial-guard.sh --enter" >&2
  exit 1
}
[ "$if_missing" -eq 1 ] && [ -f "$prefix/.bbs-ready" ] && exit 0

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$prefix"
ln -sfn /dev/null "$com1"
wineboot -i >/dev/null 2>&1
ports='HKEY_LOCAL_MACHINE\Software\Wine\Ports'
wine reg add "$ports" /v COM1 /t REG_SZ /d "$com1" /f >/dev/null 2>&1
for n in 2 3 4; do
  wine reg add "$ports" /v "COM$n" /t REG_SZ /d /dev/null /f >/dev/null 2>&1
done
# The next server makes the port links from these values.
wineserver -w
rm -f "$prefix"/dosdevices/com*
touch "$prefix/.bbs-ready"
