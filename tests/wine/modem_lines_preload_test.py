#!/usr/bin/env python3
"""The modem-line preload on its own, from Linux: run with the preload in LD_PRELOAD (CTest does).

    LD_PRELOAD=<build>/modem_lines/lib/x86_64-linux-gnu/libkolt2_modem_lines.so \\
        python3 tests/wine/modem_lines_preload_test.py
"""
import array
import fcntl
import os
import termios
import threading
import time
import unittest

TIOCGICOUNT = 0x545D
# struct serial_icounter_struct: cts, dsr, rng, dcd, rx, tx, frame, overrun, parity, brk,
# buf_overrun, then 9 reserved ints.
ICOUNT_INTS = 20
NULL_MODEM_INPUTS = termios.TIOCM_DSR | termios.TIOCM_CTS | termios.TIOCM_CAR
OUR_OUTPUTS = termios.TIOCM_DTR | termios.TIOCM_RTS


def modem_bits(fd):
    bits = array.array("i", [0])
    fcntl.ioctl(fd, termios.TIOCMGET, bits)
    return bits[0]


def icount(fd):
    counts = array.array("i", [0] * ICOUNT_INTS)
    fcntl.ioctl(fd, TIOCGICOUNT, counts)
    return counts


class ModemLinesPreload(unittest.TestCase):
    def setUp(self):
        self.assertIn("libkolt2_modem_lines", os.environ.get("LD_PRELOAD", ""), __doc__)
        self.master, self.slave = os.openpty()

    def tearDown(self):
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)

    def hang_up(self):
        os.close(self.master)
        self.master = -1

    def test_lines_of_a_null_modem_cable_while_the_far_end_is_open(self):
        self.assertEqual(modem_bits(self.slave), NULL_MODEM_INPUTS | OUR_OUTPUTS)

    def test_inputs_go_off_when_the_far_end_closes(self):
        self.hang_up()
        self.assertEqual(modem_bits(self.slave), OUR_OUTPUTS)

    def test_our_outputs_follow_set_and_clear(self):
        cases = [
            (termios.TIOCMBIC, termios.TIOCM_DTR, termios.TIOCM_RTS),
            (termios.TIOCMBIC, termios.TIOCM_RTS, 0),
            (termios.TIOCMBIS, termios.TIOCM_DTR, termios.TIOCM_DTR),
            (termios.TIOCMSET, termios.TIOCM_RTS | termios.TIOCM_DSR, termios.TIOCM_RTS),
        ]
        for request, bits, outputs in cases:
            with self.subTest(request=request, bits=bits):
                fcntl.ioctl(self.slave, request, array.array("i", [bits]))
                self.assertEqual(modem_bits(self.slave), NULL_MODEM_INPUTS | outputs)

    def test_tiocmiwait_returns_when_the_far_end_closes(self):
        ended = threading.Event()

        def wait():
            fcntl.ioctl(self.slave, termios.TIOCMIWAIT, termios.TIOCM_DSR)
            ended.set()

        waiter = threading.Thread(target=wait, daemon=True)
        waiter.start()
        self.assertFalse(ended.wait(0.2), "TIOCMIWAIT returned while the lines stood still")
        self.hang_up()
        self.assertTrue(ended.wait(5), "TIOCMIWAIT did not return on the hang-up")

    def test_tiocmiwait_after_the_hang_up_fails_with_eio(self):
        self.hang_up()
        with self.assertRaises(OSError) as raised:
            fcntl.ioctl(self.slave, termios.TIOCMIWAIT, termios.TIOCM_DSR)
        self.assertEqual(raised.exception.errno, 5)

    def test_tiocgicount_counts_the_hang_up_on_three_lines(self):
        self.assertEqual(list(icount(self.slave)[:4]), [0, 0, 0, 0])
        self.hang_up()
        self.assertEqual(list(icount(self.slave)[:4]), [1, 1, 0, 1])  # cts, dsr, rng, dcd

    def test_other_files_and_the_master_are_left_to_the_kernel(self):
        with open(os.devnull, "rb") as null:
            with self.assertRaises(OSError):
                modem_bits(null.fileno())
        with self.assertRaises(OSError):
            modem_bits(self.master)


if __name__ == "__main__":
    unittest.main()
