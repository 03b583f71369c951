#!/usr/bin/env python3
"""A null-modem cable between a Windows program under wine and a test's far end over TCP.

    com_cable.py COMMAND [ARG...]

Creates a pseudo-terminal, maps a COM port onto its slave (scripts/wine.sh map) and listens on a
loopback TCP port. Runs COMMAND with
    KOLT2_TEST_COM         the port's name, e.g. COM17 (open it as \\\\.\\COM17)
    KOLT2_TEST_CABLE_PORT  the TCP port on 127.0.0.1 that is the cable's far end
    KOLT2_TEST_PTY         the slave's path
and relays bytes both ways between the pty's master and the one TCP connection the program makes
(tests/wine/cable_end.h is the Windows side of it). Bytes the port sends before the connection is
made wait for it. When the program closes the connection, the master is closed: a hang-up, after
which the modem-line preload (modem_lines_preload.c) reports the lines off. Exits with COMMAND's
status.

The COM number is 10 plus the pty's number (COM10 to COM256), so parallel tests that share one
wine prefix never share a port.
"""
import os
import select
import socket
import subprocess
import sys
import tty

WINE_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine.sh")
CHUNK = 65536


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    master, keeper = os.openpty()
    # Raw from the start: no echo back to the far end, no line editing, whatever the program does.
    tty.setraw(keeper)
    slave_path = os.ttyname(keeper)
    number = 10 + int(slave_path.rsplit("/", 1)[1])
    if number > 256:
        sys.exit(f"com_cable.py: {slave_path} has no COM number (wine has COM1 to COM256)")
    com = f"COM{number}"
    # The keeper stays open until the end: a pty whose slave nobody holds reports a hang-up to the
    # master between the program's openings.
    subprocess.run([WINE_SH, "map", com, slave_path], check=True)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    env = dict(os.environ, KOLT2_TEST_COM=com, KOLT2_TEST_PTY=slave_path,
               KOLT2_TEST_CABLE_PORT=str(listener.getsockname()[1]))
    child = subprocess.Popen(sys.argv[1:], env=env, stdin=subprocess.DEVNULL)
    ended = os.pidfd_open(child.pid)
    os.set_blocking(master, False)

    conn = None
    to_port = b""  # from the connection, for the master
    to_far = b""  # from the master, for the connection
    while True:
        readers = [ended]
        writers = []
        if listener is not None:
            readers.append(listener)
        if master >= 0:
            readers.append(master)
            if to_port:
                writers.append(master)
        if conn is not None:
            if not to_port:  # one direction at a time is enough for a test; it keeps order simple
                readers.append(conn)
            if to_far:
                writers.append(conn)
        readable, writable, _ = select.select(readers, writers, [])
        if ended in readable:
            break
        if listener is not None and listener in readable:
            conn, _ = listener.accept()
            conn.setblocking(False)
            listener.close()
            listener = None
        if master >= 0 and master in readable:
            try:
                data = os.read(master, CHUNK)
            except (BlockingIOError, InterruptedError):
                data = None
            except OSError:  # EIO: the slave side is gone; nothing more comes
                data = b""
            if data:
                to_far += data
        if conn is not None and conn in readable:
            try:
                data = conn.recv(CHUNK)
            except (BlockingIOError, InterruptedError):
                data = None
            except OSError:
                data = b""
            if data == b"":
                # The far end hung up: so does the cable.
                conn.close()
                conn = None
                to_far = b""
                to_port = b""
                if master >= 0:
                    os.close(master)
                    master = -1
            elif data:
                to_port += data
        if master >= 0 and master in writable and to_port:
            try:
                to_port = to_port[os.write(master, to_port):]
            except (BlockingIOError, InterruptedError):
                pass
        if conn is not None and conn in writable and to_far:
            try:
                to_far = to_far[conn.send(to_far):]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                to_far = b""
    child.wait()
    for s in (conn, listener):
        if s is not None:
            s.close()
    if master >= 0:
        os.close(master)
    os.close(keeper)
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
