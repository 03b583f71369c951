#!/usr/bin/env python3
"""Checks the shipped udev rules: their syntax, where they sort, and which devices they open up.

Debian 12's udevadm has no offline checker ("udevadm verify" came later), so this reads the rules
with the grammar of udev(7) and plays the match keys the rules use against a table of devices as
the kernel describes them. When "udevadm verify" exists, it is run as well.

    udev_rules_test.py RULES_FILE [unittest options]
"""

import fnmatch
import os
import re
import shutil
import subprocess
import sys
import unittest

RULES_FILE = None

# key: (attribute in braces: "none", "required" or "optional",
#       usable as a match (== and !=), assignment operators it takes)
KEYS = {
    "ACTION": ("none", True, ()),
    "DEVPATH": ("none", True, ()),
    "KERNEL": ("none", True, ()),
    "KERNELS": ("none", True, ()),
    "SUBSYSTEM": ("none", True, ()),
    "SUBSYSTEMS": ("none", True, ()),
    "DRIVER": ("none", True, ()),
    "DRIVERS": ("none", True, ()),
    "TAGS": ("none", True, ()),
    "RESULT": ("none", True, ()),
    "ATTRS": ("required", True, ()),
    "CONST": ("required", True, ()),
    "TEST": ("optional", True, ()),
    "PROGRAM": ("none", True, ("=",)),
    "IMPORT": ("required", True, ("=",)),
    "NAME": ("none", True, ("=", ":=")),
    "SYMLINK": ("none", True, ("=", "+=", "-=", ":=")),
    "TAG": ("none", True, ("=", "+=", "-=", ":=")),
    "ENV": ("required", True, ("=", "+=", ":=")),
    "ATTR": ("required", True, ("=",)),
    "SYSCTL": ("required", True, ("=",)),
    "OWNER": ("none", False, ("=", ":=")),
    "GROUP": ("none", False, ("=", ":=")),
    "MODE": ("none", False, ("=", ":=")),
    "SECLABEL": ("required", False, ("=", "+=", ":=")),
    "RUN": ("optional", False, ("=", "+=", ":=")),
    "OPTIONS": ("none", False, ("=", "+=", ":=")),
    "LABEL": ("none", False, ("=",)),
    "GOTO": ("none", False, ("=",)),
}
MATCH_OPS = ("==", "!=")

TOKEN = re.compile(
    r'\s*(?P<key>[A-Z_]+)(?:\{(?P<attr>[^}"\s]*)\})?\s*'
    r'(?P<op>==|!=|\+=|-=|:=|=)\s*"(?P<value>(?:[^"\\]|\\.)*)"\s*'
)


class RuleError(Exception):
    pass


def parse_rules(text):
    """Returns a list of rules, each a list of (key, attr, op, value); raises RuleError."""
    rules = []
    pending = ""
    pending_line = 0
    for number, raw in enumerate(text.split("\n"), start=1):
        if not pending:
            pending_line = number
        if raw.endswith("\\"):
            pending += raw[:-1]
            continue
        line = (pending + raw).strip()
        pending = ""
        if not line or line.startswith("#"):
            continue
        rules.append(parse_rule(line, pending_line))
    if pending:
        raise RuleError(f"line {pending_line}: the file ends inside a continued line")
    return rules


def parse_rule(line, number):
    tokens = []
    pos = 0
    while True:
        match = TOKEN.match(line, pos)
        if not match:
            raise RuleError(f"line {number}: cannot read a KEY OP \"value\" at: {line[pos:]!r}")
        key, attr, op, value = match.group("key", "attr", "op", "value")
        check_token(key, attr, op, number)
        tokens.append((key, attr, op, value))
        pos = match.end()
        if pos == len(line):
            break
        if line[pos] != ",":
            raise RuleError(f"line {number}: expected a comma before: {line[pos:]!r}")
        pos += 1
        if not line[pos:].strip():
            raise RuleError(f"line {number}: the rule ends with a comma")
    conditional = any(op in MATCH_OPS or key in ("IMPORT", "PROGRAM") for key, _, op, _ in tokens)
    if not conditional and any(key != "LABEL" for key, _, _, _ in tokens):
        # Not an error for udev, but a rule without a match applies to every device, which a
        # rule that grants access must never do.
        raise RuleError(f"line {number}: the rule has no match key and applies to every device")
    return tokens


def check_token(key, attr, op, number):
    if key not in KEYS:
        raise RuleError(f"line {number}: unknown key {key}")
    attr_rule, matchable, assign_ops = KEYS[key]
    if attr_rule == "required" and not attr:
        raise RuleError(f"line {number}: {key} needs an attribute in braces")
    if attr_rule == "none" and attr is not None:
        raise RuleError(f"line {number}: {key} takes no attribute")
    if op in MATCH_OPS and not matchable:
        raise RuleError(f"line {number}: {key} cannot be matched with {op}")
    if op not in MATCH_OPS and op not in assign_ops:
        raise RuleError(f"line {number}: {key} cannot be assigned with {op}")


def pattern_matches(pattern, value):
    # udev patterns are shell globs, with "|" between alternatives.
    return any(fnmatch.fnmatchcase(value, alternative) for alternative in pattern.split("|"))


# Keys that udev matches against the device or any device above it; all of a rule's parent keys
# must hold on one and the same device.
PARENT_KEYS = ("KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS")


def parent_token_holds(device, key, attr, op, value):
    if key == "ATTRS":
        # An attribute the device does not have matches neither == nor !=.
        attrs = device.get("attrs", {})
        if attr not in attrs:
            return False
        actual = attrs[attr]
    else:
        actual = device.get({"KERNELS": "kernel", "SUBSYSTEMS": "subsystem",
                             "DRIVERS": "driver"}[key], "")
    return pattern_matches(value, actual) == (op == "==")


def parents_match(device, tokens):
    """True when one device, from the device itself up through device["parents"] (nearest first),
    satisfies every parent match key of the rule."""
    if not tokens:
        return True
    chain = [device] + device.get("parents", [])
    return any(all(parent_token_holds(d, *t) for t in tokens) for d in chain)


def device_value(device, key, attr):
    if key == "ACTION":
        return device.get("action", "add")
    if key == "SUBSYSTEM":
        return device["subsystem"]
    if key == "KERNEL":
        return device["kernel"]
    if key == "ATTR":
        return device.get("attrs", {}).get(attr, "")
    if key == "ENV":
        return device.get("env", {}).get(attr, "")
    raise NotImplementedError(f"this checker cannot evaluate the match key {key}; extend it")


def tags_for(rules, device):
    """The tags that the rules leave on a device, evaluated rule by rule as udev does."""
    tags = set()
    for tokens in rules:
        matches = [t for t in tokens if t[2] in MATCH_OPS and t[0] not in PARENT_KEYS]
        parent_matches = [t for t in tokens if t[2] in MATCH_OPS and t[0] in PARENT_KEYS]
        if not all(
            pattern_matches(value, device_value(device, key, attr)) == (op == "==")
            for key, attr, op, value in matches
        ) or not parents_match(device, parent_matches):
            continue
        for key, _, op, value in tokens:
            if op in MATCH_OPS:
                continue
            if key in ("GOTO", "LABEL"):
                raise NotImplementedError("this checker does not follow GOTO; extend it")
            if key != "TAG":
                continue
            if op in ("=", ":="):
                tags = {value}
            elif op == "+=":
                tags.add(value)
            else:
                tags.discard(value)
    return tags


class ParserTest(unittest.TestCase):
    """The reader must reject what udev rejects or misreads, or checking the shipped file with it
    would prove nothing."""

    def test_rejects_faulty_rules(self):
        cases = [
            ('SUBSYSTEM="usbmisc", TAG+="uaccess"', "cannot be assigned with ="),
            ('SUBSYTEM=="usbmisc", TAG+="uaccess"', "unknown key SUBSYTEM"),
            ('SUBSYSTEM=="usbmisc" TAG+="uaccess"', "expected a comma"),
            ('SUBSYSTEM=="usbmisc", TAG+="uaccess', "cannot read"),
            ("SUBSYSTEM=='usbmisc', TAG+=\"uaccess\"", "cannot read"),
            ('SUBSYSTEM=="usb", ATTR{idVendor=="7c2a", TAG+="uaccess"', "cannot read"),
            ('SUBSYSTEM=="usb", ATTR=="7c2a", TAG+="uaccess"', "needs an attribute"),
            ('SUBSYSTEM{usb}=="usb", TAG+="uaccess"', "takes no attribute"),
            ('SUBSYSTEM=="usb", MODE=="0666"', "cannot be matched with =="),
            ('SUBSYSTEM=="usb", TAG+="uaccess",', "ends with a comma"),
            ('TAG+="uaccess", MODE="0666"', "applies to every device"),
            ('TAG+="uaccess"', "applies to every device"),
            ('SUBSYSTEM=="usb", \\', "ends inside a continued line"),
        ]
        for text, message in cases:
            with self.subTest(rule=text):
                with self.assertRaisesRegex(RuleError, re.escape(message)):
                    parse_rules(text)

    def test_reads_comments_continuations_and_attributes(self):
        text = (
            "# a comment\n"
            "\n"
            '  ACTION=="remove", GOTO="end"\n'
            'SUBSYSTEM=="usb", ATTRS{idVendor}=="abcd", \\\n'
            '    ENV{ID_X}="1", TAG+="a", RUN{builtin}+="uaccess"\n'
            'LABEL="end"\n'
        )
        rules = parse_rules(text)
        self.assertEqual(
            rules,
            [
                [("ACTION", None, "==", "remove"), ("GOTO", None, "=", "end")],
                [
                    ("SUBSYSTEM", None, "==", "usb"),
                    ("ATTRS", "idVendor", "==", "abcd"),
                    ("ENV", "ID_X", "=", "1"),
                    ("TAG", None, "+=", "a"),
                    ("RUN", "builtin", "+=", "uaccess"),
                ],
                [("LABEL", None, "=", "end")],
            ],
        )

    def test_evaluates_patterns_negation_and_tag_operators(self):
        rules = parse_rules(
            'KERNEL=="lp*|hid?", TAG+="a", TAG+="b"\n'
            'KERNEL!="lp1", TAG-="b"\n'
            'ATTR{idVendor}=="", TAG+="no-vendor"\n'
            'KERNEL=="x", TAG="only"\n'
        )
        cases = [
            ({"subsystem": "s", "kernel": "lp1"}, {"a", "b", "no-vendor"}),
            ({"subsystem": "s", "kernel": "lp2"}, {"a", "no-vendor"}),
            ({"subsystem": "s", "kernel": "hid0", "attrs": {"idVendor": "1"}}, {"a"}),
            ({"subsystem": "s", "kernel": "hid10", "attrs": {"idVendor": "1"}}, set()),
            ({"subsystem": "s", "kernel": "x"}, {"only"}),
        ]
        for device, tags in cases:
            with self.subTest(device=device):
                self.assertEqual(tags_for(rules, device), tags)

    def test_parent_keys_hold_together_on_one_device_of_the_chain(self):
        rules = parse_rules(
            'KERNEL=="n", SUBSYSTEMS=="usb", ATTRS{v}=="1", ATTRS{c}!="9", TAG+="t"')

        def node(*parents):
            return {"subsystem": "s", "kernel": "n", "parents": list(parents)}

        interface = {"subsystem": "usb", "attrs": {"i": "7"}}
        cases = [
            (node(interface, {"subsystem": "usb", "attrs": {"v": "1", "c": "0"}}), True),
            (node({"subsystem": "usb", "attrs": {"v": "1"}}), False),  # "c" missing: no match
            (node({"subsystem": "usb", "attrs": {"v": "1", "c": "9"}}), False),
            (node({"subsystem": "pci", "attrs": {"v": "1", "c": "0"}}), False),
            # Each key holds somewhere, but never all on one device.
            (node({"subsystem": "usb", "attrs": {"v": "1", "c": "9"}},
                  {"subsystem": "pci", "attrs": {"v": "1", "c": "0"}}), False),
            (node(interface, {"subsystem": "usb", "attrs": {"v": "2", "c": "0"}},
                  {"subsystem": "usb", "attrs": {"v": "1", "c": "0"}}), True),
            (node(), False),
        ]
        for device, tagged in cases:
            with self.subTest(device=device):
                self.assertEqual("t" in tags_for(rules, device), tagged)


class ShippedRulesTest(unittest.TestCase):
    def setUp(self):
        with open(RULES_FILE, encoding="utf-8") as f:
            self.rules = parse_rules(f.read())

    def test_sorts_before_the_rules_that_act_on_uaccess(self):
        # 73-seat-late.rules turns the tag into an ACL; rules read after it tag too late.
        name = os.path.basename(RULES_FILE)
        self.assertRegex(name, r"^[0-9]{2}-[a-z0-9-]+\.rules$")
        self.assertLess(name, "73-seat-late.rules")

    def test_grants_access_to_cutters_and_nothing_else(self):
        usb_device = {"env": {"DEVTYPE": "usb_device"}}

        def usb(kernel, vendor, device_class="00"):
            return {"subsystem": "usb", "kernel": kernel,
                    "attrs": {"idVendor": vendor, "bDeviceClass": device_class}}

        def on_usb(subsystem, kernel, vendor, hub_vendor="1d6b", **extra):
            # The node, its interface, the USB device, the hub it is plugged into.
            interface = {"subsystem": "usb", "kernel": "1-2:1.0",
                         "attrs": {"bInterfaceClass": "07"}}
            return {"subsystem": subsystem, "kernel": kernel,
                    "parents": [interface, usb("1-2", vendor), usb("usb1", hub_vendor, "09")],
                    **extra}

        cases = [
            ("cutter maker's printer-class cutter", on_usb("usbmisc", "lp0", "7c2a"), True),
            ("the same, later minor", on_usb("usbmisc", "lp12", "7c2a"), True),
            ("the same, change event",
             on_usb("usbmisc", "lp1", "7c2a", action="change"), True),
            # Other makers' printers and cutters stay with the lp group and the print spooler.
            ("another maker's printer", on_usb("usbmisc", "lp0", "04b8"), False),
            ("another maker's printer behind a hub of the cutter maker",
             on_usb("usbmisc", "lp0", "04b8", hub_vendor="7c2a"), False),
            ("printer node without its USB parents", {"subsystem": "usbmisc", "kernel": "lp0"},
             False),
            ("HID device of the cutter maker on usbmisc",
             on_usb("usbmisc", "hiddev0", "7c2a"), False),
            ("cutter maker's USB device",
             {"subsystem": "usb", "kernel": "1-2", "attrs": {"idVendor": "7c2a"}, **usb_device},
             True),
            ("another maker's USB device",
             {"subsystem": "usb", "kernel": "1-3", "attrs": {"idVendor": "046d"}, **usb_device},
             False),
            ("interface of the cutter maker's device",
             {"subsystem": "usb", "kernel": "1-2:1.0", "env": {"DEVTYPE": "usb_interface"}},
             False),
            ("USB serial adapter",
             {"subsystem": "tty", "kernel": "ttyUSB0", "attrs": {"idVendor": "7c2a"}}, False),
            ("parallel printer port", {"subsystem": "printer", "kernel": "lp0"}, False),
        ]
        for label, device, granted in cases:
            with self.subTest(label):
                self.assertEqual("uaccess" in tags_for(self.rules, device), granted)

    def test_udevadm_verify_accepts_the_file(self):
        udevadm = shutil.which("udevadm")
        if not udevadm or subprocess.run([udevadm, "verify", "--help"],
                                         capture_output=True).returncode != 0:
            self.skipTest("this udevadm has no verify command")
        result = subprocess.run([udevadm, "verify", RULES_FILE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: udev_rules_test.py RULES_FILE [unittest options]")
    RULES_FILE = sys.argv.pop(1)
    unittest.main()
