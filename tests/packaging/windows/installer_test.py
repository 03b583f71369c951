#!/usr/bin/env python3
"""The Windows setup under wine64, as a user or an administrator's script would run it.

In a throw-away copy of a wine prefix of its own (TEMPLATE, made on the first run; the build's
shared prefix stays as the other tests found it), with a private X server for the window:
  1. the PATH functions of the setup on a table of cases (path_test.exe, on keys of HKCU);
  1b. the setup on Windows older than the oldest we support (Vista, XP, Windows 7 without its
     service pack): a silent run ends with 2 and installs nothing; the installs below run as
     that oldest Windows, Windows 7 with Service Pack 1;
  2. a silent install with the PATH component, over an earlier one: the files, the Add/Remove
     Programs entry, the Start-menu shortcut, the PATH entry, the installed kolt2ctl found
     through the PATH, and the installed window opened from its shortcut and closed again;
  3. the silent uninstall named in the registry, waited for to its end, and nothing left behind:
     files, folder, shortcut, registry key, PATH entry (the PATH as it was, byte for byte); only
     the uninstaller's temporary copy, marked for deletion at restart.

  installer_test.py --setup SETUP.exe --path-test PATH_TEST.exe --template TEMPLATE
                    --wine-sh scripts/wine.sh --work DIR --version VERSION [--window]
--window: the setup holds kolt2.exe.
"""
import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import time

# Without address-space randomisation, as scripts/wine.sh runs wine's loader (see there): a start
# now and then fails before the program runs otherwise.
WINE64 = ["setarch", "-R", "/usr/lib/wine/wine64"]
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
ENTRY = r"C:\Program Files\KOLT2"
UNINSTALL_KEY = r"software\microsoft\windows\currentversion\uninstall\kolt2"
ENVIRONMENT_KEY = r"system\currentcontrolset\control\session manager\environment"
SHORTCUT = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\KOLT2.lnk"
CASES_KEY = r"software\kolt2pathtest"
SESSION_MANAGER_KEY = r"system\currentcontrolset\control\session manager"

REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ = 1, 2, 7


def fail(message):
    raise SystemExit(f"FAIL: {message}")


def check(condition, message):
    if not condition:
        fail(message)


# ---- the PATH functions' cases ----

def sz(text):
    return (REG_SZ, text)


def expand(text):
    return (REG_EXPAND_SZ, text)


def long_path(length, tail=""):
    """A PATH of exactly `length` characters that ends in `tail`."""
    head = "C:\\" + "x" * (length - 3 - len(tail))
    return head + tail


# (name, operation, the value before (None: no value), result, the value after)
PATH_CASES = [
    ("add-appends", "add", expand(r"C:\a;C:\b"), "added", expand(r"C:\a;C:\b;" + ENTRY)),
    ("add-keeps-trailing-separator", "add", expand(r"C:\a;"), "added",
     expand(r"C:\a;" + ENTRY + ";")),
    ("add-to-empty", "add", expand(""), "added", expand(ENTRY)),
    ("add-creates-missing", "add", None, "added", expand(ENTRY)),
    ("add-keeps-plain-string", "add", sz(r"C:\a"), "added", sz(r"C:\a;" + ENTRY)),
    ("add-present-case-backslash", "add", expand(r"C:\a;c:\program files\kolt2\;C:\b"),
     "present", None),
    ("add-present-quoted", "add", expand('"' + ENTRY + '"'), "present", None),
    ("add-present-variable", "add", expand(r"C:\a;%ProgramFiles%\KOLT2"), "present", None),
    ("add-longer-name-is-another", "add", expand(ENTRY + " old"), "added",
     expand(ENTRY + " old;" + ENTRY)),
    # 1000 + ";" + 22 = 1023 characters: the longest an NSIS string holds.
    ("add-fills-to-limit", "add", expand(long_path(1000)), "added",
     expand(long_path(1000) + ";" + ENTRY)),
    ("add-one-over-limit", "add", expand(long_path(1001)), "too-long", None),
    ("add-beyond-string", "add", expand(long_path(1100)), "too-long", None),
    # Written without its terminating null, which the system allows.
    ("add-unterminated", "add", (REG_EXPAND_SZ, r"C:\a".encode("utf-16-le")), "added",
     expand(r"C:\a;" + ENTRY)),
    ("add-odd-size", "add", (REG_EXPAND_SZ, b"C\0:\0\\"), "unreadable", None),
    ("add-not-a-string", "add", (REG_MULTI_SZ, r"C:\a"), "unreadable", None),
    ("add-null-inside", "add", (REG_EXPAND_SZ, "C:\\a\0C:\\b"), "unreadable", None),
    ("remove-last", "remove", expand(r"C:\a;" + ENTRY), "removed", expand(r"C:\a")),
    ("remove-middle", "remove", expand(r"C:\a;;" + ENTRY + r";C:\b;"), "removed",
     expand(r"C:\a;;C:\b;")),
    ("remove-before-separator", "remove", expand(r"C:\a;" + ENTRY + ";"), "removed",
     expand(r"C:\a;")),
    ("remove-whole", "remove", sz(ENTRY), "removed", sz("")),
    ("remove-only-exact", "remove", expand(r"C:\a;c:\program files\kolt2"), "absent", None),
    ("remove-last-of-two", "remove", expand(ENTRY + r";C:\a;" + ENTRY), "removed",
     expand(ENTRY + r";C:\a")),
    ("remove-at-string-limit", "remove", expand(long_path(1023, ";" + ENTRY)), "removed",
     expand(long_path(1023, ";" + ENTRY)[: -len(ENTRY) - 1])),
    ("remove-beyond-string", "remove", expand(long_path(1024, ";" + ENTRY)), "too-long", None),
    ("remove-missing", "remove", None, "absent", None),
]


def reg_hex(kind, text):
    """A value for a .reg file: text with its terminating null(s), bytes as they are."""
    if isinstance(text, bytes):
        data = text
    else:
        data = (text + "\0").encode("utf-16-le")
        if kind == REG_MULTI_SZ:
            data += b"\0\0"
    return f"hex({kind:x}):" + ",".join(f"{b:02x}" for b in data)


# Copies of the setup under these names run as that Windows (wine's per-program version); each is
# older than the oldest the setup accepts. WIN7_WITHOUT_SP has no version of its own: it runs as
# the prefix's registry says, which the test makes Windows 7 without a service pack.
OLDER_WINDOWS = {"setup-on-vista.exe": "vista", "setup-on-xp.exe": "winxp64"}
WIN7_WITHOUT_SP = "setup-on-win7-without-sp.exe"
# The registry of Windows 7 before its Service Pack 1, for programs without a version of their own.
WIN7_WITHOUT_SP_REGISTRY = """Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]
"CurrentVersion"="6.1"
"CurrentBuild"="7600"
"CurrentBuildNumber"="7600"
"CSDVersion"=""

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows]
"CSDVersion"=dword:00000000
"""


def versions_registry_text(setup):
    """The per-program Windows versions, as keys of wine's user.reg: the setup under test runs as
    Windows 7 with Service Pack 1, the oldest it accepts; the copies as OLDER_WINDOWS says."""
    lines = []
    for program, version in [(os.path.basename(setup), "win7"), *OLDER_WINDOWS.items()]:
        lines.append(f"[Software\\\\Wine\\\\AppDefaults\\\\{program}] 0")
        lines.append(f'"Version"="{version}"')
        lines.append("")
    return "\n" + "\n".join(lines)


def cases_registry_text():
    """The cases as keys of wine's user.reg, appended to it before the prefix's server starts:
    `reg import` would add a terminating null to a value that lacks one."""
    lines = []
    for name, operation, before, _, _ in PATH_CASES:
        lines.append(f"[Software\\\\KOLT2PathTest\\\\{name}] 0")
        lines.append(f'"Op"="{operation}"')
        lines.append('"Entry"="' + ENTRY.replace("\\", "\\\\") + '"')
        if before is not None:
            lines.append('"Path"=' + reg_hex(*before))
        lines.append("")
    return "\n" + "\n".join(lines)


# ---- wine's registry files ----

def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:]).group(0)
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
            continue
        out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(n, n))
        i += 2
    return "".join(out)


def read_registry(path):
    """{key (lower case): {value name (lower case): (type, data)}} of a wine registry file; a
    string as text, other data as bytes."""
    keys, current = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read().replace("\\\n", "")
    for line in text.splitlines():
        line = line.strip()
        key = re.match(r"^\[(.*)\]( \d+)?$", line)
        if key:
            current = keys.setdefault(unescape(key.group(1)).lower(), {})
            continue
        value = re.match(r'^("(?:[^"\\]|\\.)*"|@)=(.*)$', line)
        if not value or current is None:
            continue
        name = "" if value.group(1) == "@" else unescape(value.group(1)[1:-1])
        data = value.group(2)
        string = re.match(r'^(?:str\((\d+)\):)?"(.*)"$', data)
        if string:
            current[name.lower()] = (int(string.group(1) or REG_SZ), unescape(string.group(2)))
        elif data.startswith("dword:"):
            current[name.lower()] = (4, int(data[6:], 16))
        else:
            raw = re.match(r"^hex(?:\((\w+)\))?:(.*)$", data)
            if raw:
                body = bytes(int(b, 16) for b in raw.group(2).replace(" ", "").split(",") if b)
                current[name.lower()] = (int(raw.group(1) or "3", 16), body)
    return keys


def as_text(value):
    """A value as (type, text): wine keeps a string with a null inside as bytes."""
    kind, data = value
    text = data.decode("utf-16-le") if isinstance(data, bytes) else data
    if kind == REG_MULTI_SZ:
        return kind, text.rstrip("\0")
    return kind, text[:-1] if isinstance(data, bytes) and text.endswith("\0") else text


def system_path(system):
    return as_text(system[ENVIRONMENT_KEY]["path"])


def deleted_at_restart(system):
    """The files and folders the system deletes when it next starts (lower case)."""
    value = system.get(SESSION_MANAGER_KEY, {}).get("pendingfilerenameoperations")
    if value is None:
        return set()
    # Pairs of names, the second empty for a deletion; "\??\" marks a file system path.
    names = as_text(value)[1].split("\0") + [""]
    return {names[i].removeprefix("\\??\\").lower() for i in range(0, len(names) - 1, 2)
            if names[i] and not names[i + 1]}


# ---- running programs in the prefix ----

class Prefix:
    def __init__(self, path, display, work):
        self.path = path
        self.work = work
        self.env = dict(os.environ, WINEPREFIX=path, WINEDEBUG="-all", WINEARCH="win64",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.runs = 0

    def run(self, *args, timeout=60):
        """Runs a program; its output goes to a file, never to a pipe: wine's helper programs
        outlive it and would hold a pipe open."""
        self.runs += 1
        log = os.path.join(self.work, f"run{self.runs}.log")
        with open(log, "w+b") as out:
            try:
                rc = subprocess.run([*WINE64, *args], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=out, env=self.env, cwd=self.work,
                                    timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                fail(f"{' '.join(args)} did not end within {timeout} s")
            out.seek(0)
            return rc, out.read().decode("utf-8", errors="replace")

    def wait_until_idle(self, what, timeout=60):
        """Waits until every program of the prefix has ended: the server then saves the
        registry and exits."""
        try:
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=timeout,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            fail(f"{what}: programs still running after {timeout} s")

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def unix(self, windows_path):
        check(windows_path[:3].upper() == "C:\\", f"not on drive C: {windows_path}")
        return os.path.join(self.path, "drive_c", *windows_path[3:].split("\\"))

    def temporary_files(self):
        """Every file and folder in the users' temporary folders, as Windows paths."""
        found = set()
        users = os.path.join(self.path, "drive_c", "users")
        for user in os.listdir(users):
            temp = os.path.join(users, user, "Temp")
            for folder, dirs, files in os.walk(temp):
                for name in dirs + files:
                    relative = os.path.relpath(os.path.join(folder, name), self.path)
                    found.add("C:" + relative.removeprefix("drive_c").replace("/", "\\"))
        return found

    def registry(self):
        return (read_registry(os.path.join(self.path, "system.reg")),
                read_registry(os.path.join(self.path, "user.reg")))


def start_x_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp"], pass_fds=[write_end],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    # The server writes the number, then a line end: closing the pipe before the line end
    # ends the server (SIGPIPE).
    text, deadline = b"", time.monotonic() + 15
    while not text.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], deadline - time.monotonic())
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            break
        text += chunk
    os.close(read_end)
    number = text.decode().strip() if text.endswith(b"\n") else ""
    if not number:
        server.kill()
        fail("Xvfb did not start")
    return server, ":" + number


def find_window(display, timeout):
    """The X window captioned exactly "KOLT2", visible; None when none appeared in time."""
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                "^KOLT2$"], env=dict(os.environ, DISPLAY=display),
                               capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    if found.returncode != 0:
        fail(f"xdotool search failed ({found.returncode}): {found.stderr.strip()}")
    return found.stdout.split()[0]


def pe_subsystem(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    header = int.from_bytes(data[60:64], "little")
    check(data[header:header + 4] == b"PE\0\0", f"{path} is not a PE program")
    # The optional header follows the 20-byte file header; Subsystem is at offset 68 in it.
    return int.from_bytes(data[header + 24 + 68:header + 24 + 70], "little")


# ---- the steps ----

def check_path_cases(user):
    for name, _, before, result, after in PATH_CASES:
        values = user.get(f"{CASES_KEY}\\{name}")
        check(values is not None, f"PATH case {name}: its key is gone")
        got = values.get("result", (0, "(none)"))[1]
        check(got == result, f"PATH case {name}: result {got!r}, expected {result!r}")
        expected = before if after is None else after
        value = values.get("path")
        if expected is None:
            check(value is None, f"PATH case {name}: a value appeared: {value!r}")
            continue
        check(value is not None, f"PATH case {name}: the value is gone")
        # Bytes that are no string are compared as bytes.
        got = value if isinstance(expected[1], bytes) else as_text(value)
        check(got == expected, f"PATH case {name}: {got!r}, expected {expected!r}")


def installed_files(window):
    names = {"kolt2ctl.exe", "LICENSE.txt", "README.txt", "uninstall.exe"}
    if window:
        names.add("kolt2.exe")
    return names


def main():
    parser = argparse.ArgumentParser()
    for option in ("--setup", "--path-test", "--template", "--wine-sh", "--work", "--version"):
        parser.add_argument(option, required=True)
    parser.add_argument("--window", action="store_true")
    args = parser.parse_args()
    for name in ("setup", "path_test", "template", "wine_sh", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    began = time.monotonic()
    times = []

    def lap(step):
        times.append(f"{step} {time.monotonic() - began:.1f} s")

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    # A prefix that no server runs, made once and copied for each run: the build's shared
    # prefix has a server that runs while other tests do, and keeps the registry in memory.
    template_env = dict(os.environ, WINEPREFIX=args.template)
    if not os.path.isfile(os.path.join(args.template, "system.reg")):
        shutil.rmtree(args.template, ignore_errors=True)
        for command in ("start", "stop"):
            subprocess.run([args.wine_sh, command], env=template_env, check=True, cwd=args.work,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=300)
        lap("template prefix made")
    path = os.path.join(args.work, "prefix")
    shutil.copytree(args.template, path, symlinks=True, ignore=shutil.ignore_patterns(".lock"))
    lap("prefix copied")

    x_server, display = start_x_server()
    prefix = Prefix(path, display, args.work)
    try:
        system, _ = prefix.registry()
        path_before = system_path(system)
        check(ENTRY.lower() not in path_before[1].lower(), "the prefix's PATH has KOLT2 already")

        # 1. The PATH functions on their own.
        with open(os.path.join(path, "user.reg"), "a", encoding="utf-8") as f:
            f.write(cases_registry_text())
            f.write(versions_registry_text(args.setup))
        rc, out = prefix.run(args.path_test)
        check(rc == 0, f"path_test.exe failed ({rc}): {out}")
        lap("PATH cases run")

        temporary_before = prefix.temporary_files()

        # 1b. Too old a Windows: the setup stops before it installs anything.
        with open(os.path.join(args.work, "win7-without-sp.reg"), "w", encoding="utf-8") as f:
            f.write(WIN7_WITHOUT_SP_REGISTRY)
        rc, out = prefix.run("reg", "import", "win7-without-sp.reg")
        check(rc == 0, f"reg import failed ({rc}): {out}")
        folder = prefix.unix(ENTRY)
        for program in [*OLDER_WINDOWS, WIN7_WITHOUT_SP]:
            shutil.copyfile(args.setup, os.path.join(args.work, program))
            rc, out = prefix.run(os.path.join(args.work, program), "/S")
            check(rc == 2, f"{program} /S ended with {rc}, not 2 (refused): {out}")
            check(not os.path.exists(folder), f"{program} installed into {ENTRY}")
        lap("refused on older Windows")

        # 2. A silent install that puts kolt2ctl on the PATH, twice: the second, over the first,
        # takes the entry the first added out and puts it back, so the PATH holds it once.
        for _ in range(2):
            rc, out = prefix.run(args.setup, "/S", "/ADDTOPATH")
            check(rc == 0, f"the silent install failed ({rc}): {out}")
        lap("installed twice")
        files = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        check(files == installed_files(args.window),
              f"installed files: {sorted(files)}")
        with open(os.path.join(folder, "LICENSE.txt"), "rb") as f:
            check(f.read().startswith(b"MIT License\r\n"), "LICENSE.txt is not the licence")
        with open(os.path.join(folder, "README.txt"), "rb") as f:
            readme = f.read()
        check(f"KOLT2 {args.version} for Windows\r\n".encode() in readme,
              "README.txt lacks its title line with the version")
        shortcut = prefix.unix(SHORTCUT)
        check(os.path.isfile(shortcut) == args.window,
              f"Start-menu shortcut {'missing' if args.window else 'without a window'}")

        # A new command prompt finds the installed kolt2ctl through the PATH.
        rc, out = prefix.run("cmd", "/c", "kolt2ctl", "--version")
        check(rc == 0 and out.strip() == f"kolt2ctl {args.version}",
              f"kolt2ctl --version through the PATH: {rc} {out!r}")
        lap("kolt2ctl run")

        if args.window:
            check(pe_subsystem(os.path.join(folder, "kolt2.exe")) == 2,
                  "kolt2.exe is not a GUI program")
            rc, out = prefix.run("start", SHORTCUT)
            check(rc == 0, f"start of the shortcut failed ({rc}): {out}")
            check(find_window(display, 30) is not None,
                  'no window captioned "KOLT2" appeared within 30 s')
            # taskkill without /f asks the window to close (WM_CLOSE).
            rc, out = prefix.run("taskkill", "/im", "kolt2.exe")
            check(rc == 0, f"taskkill kolt2.exe failed ({rc}): {out}")
            prefix.wait_until_idle("the window asked to close", timeout=30)
            lap("window opened and closed")
        else:
            prefix.wait_until_idle("after the install")

        system, user = prefix.registry()
        check_path_cases(user)
        values = system.get(UNINSTALL_KEY)
        check(values is not None, "no Add/Remove Programs entry")
        expected = {
            "displayname": (REG_SZ, "KOLT2"),
            "displayversion": (REG_SZ, args.version),
            "publisher": (REG_SZ, "KOLT2 developers"),
            "installlocation": (REG_SZ, ENTRY),
            "uninstallstring": (REG_SZ, f'"{ENTRY}\\uninstall.exe"'),
            "quietuninstallstring": (REG_SZ, f'"{ENTRY}\\uninstall.exe" /S'),
            "nomodify": (4, 1),
            "norepair": (4, 1),
            "pathentry": (REG_SZ, ENTRY),
        }
        if args.window:
            expected["displayicon"] = (REG_SZ, ENTRY + "\\kolt2.exe")
        for name, value in expected.items():
            check(values.get(name) == value, f"uninstall entry {name}: {values.get(name)!r}")
        total = sum(os.path.getsize(os.path.join(folder, name)) for name in files)
        size = values.get("estimatedsize", (4, -1))[1]
        check(abs(size - total / 1024) <= len(files), f"EstimatedSize {size} KiB for {total} B")
        path_value = system_path(system)
        check(path_value == (path_before[0], path_before[1] + ";" + ENTRY),
              f"PATH after the install: {path_value!r}")

        # 3. The silent uninstall that Add/Remove Programs would run. The uninstaller copies
        # itself to the temporary folder, starts the copy and ends: the wait is for the copy.
        command = values["quietuninstallstring"][1]
        program, arguments = re.match(r'^"([^"]+)"\s*(.*)$', command).groups()
        rc, out = prefix.run(program, *arguments.split())
        check(rc == 0, f"the silent uninstall failed to start ({rc}): {out}")
        lap("uninstaller started")
        prefix.wait_until_idle("the uninstall")
        lap("uninstalled")

        if os.path.exists(folder):
            fail(f"left behind in the install folder: {os.listdir(folder)}")
        check(not os.path.exists(shortcut), "the Start-menu shortcut is left behind")
        system, _ = prefix.registry()
        check(UNINSTALL_KEY not in system, "the Add/Remove Programs entry is left behind")
        check(system_path(system) == path_before,
              f"PATH after the uninstall: {system_path(system)!r}")
        # The uninstaller's copy cannot delete itself: it leaves itself and its folder in the
        # temporary folder for the system to delete when it next starts. Nothing else is left.
        left = prefix.temporary_files() - temporary_before
        pending = deleted_at_restart(system)
        check(all(name.lower() in pending for name in left),
              f"left in the temporary folder: {sorted(left)}; deleted at restart: {pending}")
    finally:
        prefix.stop()
        x_server.kill()
        x_server.wait()
        shutil.rmtree(args.work, ignore_errors=True)
    lap("cleaned up")
    print("times: " + ", ".join(times))
    window = "checked" if args.window else "not built"
    print(f"PASS: {len(PATH_CASES)} PATH cases, {len(OLDER_WINDOWS) + 1} older Windows refused, "
          f"install, window {window}, uninstall")


if __name__ == "__main__":
    sys.exit(main())
