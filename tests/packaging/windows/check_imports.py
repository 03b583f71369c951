#!/usr/bin/env python3
"""Every function the Windows programs import, against the oldest Windows they support.

  check_imports.py --objdump OBJDUMP --table imports.txt --oldest 6.1 PROGRAM.exe...

Reads each program's import table and PE headers (objdump -p) and fails when
  - it imports a function that the table does not list: look up the function's page in
    Microsoft's Windows API documentation and write its "Minimum supported client" into the table;
  - it imports a function whose minimum is a newer Windows than --oldest;
  - its subsystem or OS version (the oldest Windows that starts it) is not --oldest.
Prints each program's imports, DLL by DLL, with the newest function it needs.
"""
import argparse
import re
import subprocess
import sys


def version(text):
    """'6.1' as (6, 1)."""
    major, minor = text.split(".")
    return int(major), int(minor)


def read_table(path):
    """{(DLL in upper case without .dll, function): minimum version} from the table file."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 3 or not re.fullmatch(r"\d+\.\d+", fields[2]):
                raise SystemExit(f"{path}:{number}: not 'DLL function version': {line!r}")
            key = (fields[0].upper(), fields[1])
            if key in table:
                raise SystemExit(f"{path}:{number}: {fields[0]} {fields[1]} is listed twice")
            table[key] = version(fields[2])
    return table


def read_program(objdump, program):
    """The program's imports as {DLL: [function...]} and its PE header fields by name."""
    dump = subprocess.run([objdump, "-p", program], check=True, capture_output=True,
                          text=True).stdout
    headers = dict(re.findall(r"^(\w+)\t+(\S+)", dump, re.MULTILINE))
    imports, dll = {}, None
    for line in dump.splitlines():
        name = re.match(r"^\tDLL Name: (\S+)", line)
        if name:
            dll = re.sub(r"\.dll$", "", name.group(1), flags=re.IGNORECASE).upper()
            imports.setdefault(dll, [])
            continue
        # "\t<hint-name vma>\t <hint or ordinal>  <name, or <none> for an import by ordinal>"
        entry = re.match(r"^\t[0-9a-f]+\t\s*(\d+)\s+(\S+)", line)
        if entry and dll is not None:
            function = entry.group(2)
            imports[dll].append("#" + entry.group(1) if function == "<none>" else function)
        elif line and not line.startswith("\t"):
            dll = None  # the next DLL's header, or the end of the import tables
    return imports, headers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--oldest", required=True, help="the oldest Windows, as 6.1")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    oldest = version(args.oldest)
    table = read_table(args.table)

    problems = []
    for program in args.programs:
        imports, headers = read_program(args.objdump, program)
        if not imports:
            problems.append(f"{program}: no import table found")
        for field in ("SubsystemVersion", "OSystemVersion"):
            got = (int(headers.get("Major" + field, "-1")), int(headers.get("Minor" + field, "-1")))
            if got != oldest:
                problems.append(f"{program}: {field} {got[0]}.{got[1]}, not {args.oldest}")
        print(f"{program}:")
        for dll in sorted(imports):
            functions = sorted(set(imports[dll]))
            newest = (0, 0), ""
            for function in functions:
                minimum = table.get((dll, function))
                if minimum is None:
                    problems.append(f"{program}: {dll} {function} is not in {args.table}: write "
                                    "down the oldest Windows that has it, from its page in "
                                    "Microsoft's documentation")
                    continue
                if minimum > oldest:
                    problems.append(f"{program}: {dll} {function} needs Windows "
                                    f"{minimum[0]}.{minimum[1]}, newer than {args.oldest}")
                newest = max(newest, (minimum, function))
            (major, minor), function = newest
            print(f"  {dll}: {len(functions)} imported, the newest needs {major}.{minor} "
                  f"({function})")

    for problem in problems:
        print("FAIL: " + problem)
    if problems:
        return 1
    print(f"PASS: every import is in Windows {args.oldest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
