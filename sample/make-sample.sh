#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Generates a sample BBS working directory for dirinfo: a request DIRQRY.IN,
# an Ascii area files/ and a Bin area bin/ with subdirectories and files of
# varied sizes. Usage: make-sample.sh DIRECTORY
set -eu

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: make-sample.sh DIRECTORY" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
# Only what this script makes is removed, so that a run starts afresh.
rm -rf "$dir/files" "$dir/bin"
rm -f "$dir/DIRQRY.IN" "$dir/DIRQRY.OUT"

# file NAME SIZE: a file of SIZE bytes.
file() {
  mkdir -p "$(dirname "$dir/$1")"
  if [ "$2" -eq 0 ]; then
    : >"$dir/$1"
  else
    dd if=/dev/zero of="$dir/$1" bs="$2" count=1 2>/dev/null
  fi
}

# The first lines of the request message, as the BBS leaves them (CR LF line ends).
printf 'SP DIRINFO @ N0CALL < dl1abc\r\n@db0xyz.#bay.deu.eu\r\nPlease send the general directory info. 73 de Anna\r\n' \
  >"$dir/DIRQRY.IN"

file files/README.TXT 1000
file files/INDEX 999
file files/hamradio/ANTENNA.TXT 1999
file files/hamradio/BANDPLAN.TXT 65535
file files/hamradio/QSL-CARDS.TXT 12
file files/hamradio/CONTEST.LOG 5
file files/hamradio/old/1987.TXT 4096
file files/packet/AX25.TXT 23456
file files/packet/NETROM.DOC 999999

file bin/GOLDEN.ARC 10000000
file bin/readme.txt 312
mkdir -p "$dir/bin/empty"
file bin/dos/PKZIP.EXE 42166
file bin/dos/TOOLS.ZIP 1000000
file bin/dos/LHA213.EXE 46864
file bin/dos/DRIVERS.ZIP 1023
file bin/win/WINPACK.ZIP 1500000
file bin/win/TERM.ZIP 77777
