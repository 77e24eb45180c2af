#!/usr/bin/env python3
"""Checks the exported names of libNimbalBridge.so.

Every defined dynamic symbol must belong to the interface (the util...
functions, the facade, the ORV... classes, the zuda framework, the bus checks,
the broadcast entry points and the system root setting), and every name in the
required list must be there.
"""
import re
import subprocess
import sys

ALLOWED = [
    r"broadcastNimbalEvent(ForSignout)?$",
    r"(util|os_version)",
    r"Logger::",
    r"ORV",
    r"zuda::",
    r"orvane::nimbal::api5?::",
    r"nimbal::platform::(setSystemRoot|systemRoot|underSystemRoot)\b",
    r"(typeinfo|typeinfo name|vtable) for (Logger|zuda::|ORV)",
]
FORBIDDEN = [r"test_seam", r"::detail::", r"\(anonymous namespace\)"]


def exported_names(library):
    listing = subprocess.run(["nm", "-DC", "--defined-only", library], check=True,
                             capture_output=True, text=True).stdout
    names = []
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names.append(parts[2])
    return names


def bare_name(symbol):
    return symbol.split("(", 1)[0].replace("[abi:cxx11]", "")


def main(library, required_file):
    names = exported_names(library)
    problems = []
    for name in names:
        if not any(re.match(pattern, name) for pattern in ALLOWED):
            problems.append("exported but not part of the interface: " + name)
        if any(re.search(pattern, name) for pattern in FORBIDDEN):
            problems.append("internal helper exported: " + name)
    bare = {bare_name(name) for name in names}
    with open(required_file, encoding="utf-8") as required:
        for line in required:
            wanted = line.strip()
            if wanted and not wanted.startswith("#") and wanted not in bare:
                problems.append("missing from the interface: " + wanted)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
