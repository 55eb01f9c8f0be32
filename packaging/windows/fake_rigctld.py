#!/usr/bin/env python3
"""A stand-in for Hamlib's rigctld, for the Windows comparison: on a free
port of 127.0.0.1 (written to PORT_FILE once it listens) it answers
CONNECTIONS connections the way a daemon without VFO mode does ("0" to
\\chk_vfo, "RPRT 0" to "F <hz>", "RPRT -1" to anything else) and appends
every line it was sent to LOG_FILE.

    fake_rigctld.py PORT_FILE LOG_FILE CONNECTIONS
"""
import os
import socket
import sys


def main():
    port_file, log_file, connections = sys.argv[1], sys.argv[2], int(sys.argv[3])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    server.settimeout(120)
    with open(port_file + ".new", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(port_file + ".new", port_file)
    with open(log_file, "a") as log:
        for _ in range(connections):
            conn, _ = server.accept()
            conn.settimeout(30)
            pending = b""
            with conn:
                while True:
                    try:
                        chunk = conn.recv(512)
                    except socket.timeout:
                        break
                    if not chunk:
                        break
                    pending += chunk
                    while b"\n" in pending:
                        line, pending = pending.split(b"\n", 1)
                        text = line.decode("latin-1")
                        log.write(text + "\n")
                        log.flush()
                        if text == "\\chk_vfo":
                            conn.sendall(b"0\n")
                        elif text.startswith("F "):
                            conn.sendall(b"RPRT 0\n")
                        else:
                            conn.sendall(b"RPRT -1\n")


if __name__ == "__main__":
    main()
