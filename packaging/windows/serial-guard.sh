#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Keeps Wine away from real serial lines. A new Wine prefix maps COM ports to
# /dev/ttyS*, and Wine probes those devices whenever its server starts: on a
# BBS they are the lines to the TNC and the transceiver, on a build machine
# the console. Every Wine run of this build therefore happens in a private
# mount namespace in which each of them is /dev/null.
#
#   serial-guard.sh --check          status 0 when this process is in such a namespace
#   serial-guard.sh --enter CMD...   runs CMD in a new one (as root, or in a user namespace)
set -eu

devices() {
  for d in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$d" ] && printf '%s\n' "$d"
  done
  return 0
}

case "${1:-}" in
  --check)
    null=$(stat -L -c %t:%T /dev/null)
    for d in $(devices); do
      [ "$(stat -L -c %t:%T "$d")" = "$null" ] || exit 1
    done
    exit 0
    ;;
  --enter)
    shift
    [ "$#" -gt 0 ] || { echo "serial-guard.sh: --enter needs a command" >&2; exit 2; }
    # Inside the namespace: /dev/null over every serial device, then the command.
    inner='set -eu
for d in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
  [ -e "$d" ] && mount --bind /dev/null "$d"
done
exec "$@"'
    if [ "$(id -u)" -eq 0 ]; then
      exec unshare --mount --propagation private sh -c "$inner" serial-guard "$@"
    fi
    exec unshare --mount --map-root-user --propagation private sh -c "$inner" serial-guard "$@" || {
      echo "serial-guard.sh: cannot make a private mount namespace (run as root, or allow user namespaces);" \
           "Wine is not started where it could reach a real serial port" >&2
      exit 1
    }
    ;;
  *)
    echo "usage: serial-guard.sh --check | --enter COMMAND..." >&2
    exit 2
    ;;
esac
