#!/usr/bin/env python3
"""The far end of a serial cable for a Windows program under wine.

    pty_peer.py COMMAND [ARG...]

Creates a pseudo-terminal, maps a COM port onto its slave (scripts/wine.sh map), and runs COMMAND
with KOLT2_TEST_COM set to the port's name (e.g. COM17) and KOLT2_TEST_PTY to the slave's path.
Meanwhile it holds the master as the machine at the other end of the cable: it sends back every
byte it receives, except that EOT (0x04) makes it hang up: it closes the master, as a machine that
is switched off. Its exit status is COMMAND's.

The COM number is 10 plus the pty's number (COM10 to COM256), so parallel tests that share one
wine prefix never share a port.
"""
import os
import select
import subprocess
import sys

HANG_UP = 0x04
WINE_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine.sh")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    master, keeper = os.openpty()
    slave_path = os.ttyname(keeper)
    number = 10 + int(slave_path.rsplit("/", 1)[1])
    if number > 256:
        sys.exit(f"pty_peer.py: {slave_path} has no COM number (wine has COM1 to COM256)")
    com = f"COM{number}"
    # The keeper stays open until the end: a pty whose slave nobody holds reports a hang-up to the
    # master between the program's openings.
    subprocess.run([WINE_SH, "map", com, slave_path], check=True)

    env = dict(os.environ, KOLT2_TEST_COM=com, KOLT2_TEST_PTY=slave_path)
    child = subprocess.Popen(sys.argv[1:], env=env)
    ended = os.pidfd_open(child.pid)
    while True:
        readable, _, _ = select.select([ended] + ([master] if master >= 0 else []), [], [])
        if ended in readable:
            break
        data = os.read(master, 4096)
        before, hang_up, _ = data.partition(bytes([HANG_UP]))
        if before:
            os.write(master, before)
        if hang_up:
            os.close(master)
            master = -1
    child.wait()
    if master >= 0:
        os.close(master)
    os.close(keeper)
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
