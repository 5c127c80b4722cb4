#!/usr/bin/env python3
"""Where a launcher's time goes before it starts the program: reads Wine
traces (WINEDEBUG=+timestamp,+loaddll,+process,+module) of launches and
writes a Markdown table of median milliseconds per part. Called by
bench/run.sh:  trace_start.py LABEL=LOG[,LOG...] ...

The parts, on the launcher's own thread, from its image being loaded to
its CreateProcess call:
- loading: mapping the image and every DLL it imports (and theirs);
- each DLL's initialisation (DllMain, PROCESS_ATTACH), the DLLs it loads
  itself counted with it (user32 loads imm32), delay-loaded ones too;
- own start-up: the rest, the C run-time's start-up and the program's code
  up to its CreateProcess call.
Tracing slows every part; the figures show shares, not speed."""

import re
import statistics
import sys
from collections import defaultdict

LINE = re.compile(r"(\d+\.\d+):([0-9a-f]{4}):trace:(\w+):(.*)")
NAME = re.compile(r'L"([^"]+)"')


def parts_of(path):
    """{part: ms} and the DLLs loaded before the start, for one trace."""
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()
    thread = start = None
    first_attach = None
    depth = 0
    current = None
    began = 0.0
    parts = defaultdict(float)
    loaded = []
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        t, tid, channel, rest = float(m.group(1)), m.group(2), m.group(3), m.group(4)
        if thread is None:
            if channel == "loaddll" and rest.endswith(": native") and ".exe" in rest.lower():
                thread, start = tid, t
            continue
        if tid != thread:
            continue
        if channel == "loaddll":
            loaded.append(NAME.search(rest).group(1).split("\\")[-1].lower())
        elif "CreateProcessInternalW app" in rest:
            parts["loading"] = (first_attach or t) - start
            attaches = sum(v for k, v in parts.items() if k.endswith(".dll"))
            parts["own start-up"] = t - start - parts["loading"] - attaches
            parts["total"] = t - start
            return {k: v * 1000 for k, v in parts.items()}, loaded
        elif "MODULE_InitDLL" in rest and "PROCESS_ATTACH" in rest:
            if rest.endswith("CALL"):
                if depth == 0:
                    current, began = NAME.search(rest).group(1).lower(), t
                    first_attach = first_attach or t
                depth += 1
            elif "RETURN" in rest:
                depth -= 1
                if depth == 0 and current is not None:
                    parts[current] += t - began
                    current = None
    return None, loaded


def main():
    programs = []
    for argument in sys.argv[1:]:
        label, logs = argument.split("=", 1)
        runs = [parts_of(p) for p in logs.split(",") if p]
        runs = [(parts, loaded) for parts, loaded in runs if parts]
        if runs:
            programs.append((label, runs))
    if not programs:
        sys.exit("trace_start.py: no trace reached a CreateProcess call")

    def median(runs, part):
        return statistics.median(parts.get(part, 0.0) for parts, _ in runs)

    kernel = ("ntdll.dll", "kernelbase.dll", "kernel32.dll")
    rows = [("mapping the image and its imported DLLs", lambda r: median(r, "loading")),
            ("initialising ntdll, kernelbase, kernel32",
             lambda r: sum(median(r, d) for d in kernel)),
            ("initialising user32 (imm32 with it)", lambda r: median(r, "user32.dll")),
            ("initialising the other imported DLLs",
             lambda r: statistics.median(
                 sum(v for k, v in parts.items()
                     if k.endswith(".dll") and k not in kernel and k != "user32.dll")
                 for parts, _ in r)),
            ("C run-time and own code up to CreateProcess", lambda r: median(r, "own start-up")),
            ("total, image loaded → CreateProcess", lambda r: median(r, "total"))]
    print("| part (median ms, traced) | " + " | ".join(label for label, _ in programs) + " |")
    print("|---|" + "---:|" * len(programs))
    for title, value in rows:
        print(f"| {title} | " + " | ".join(f"{value(runs):.1f}" for _, runs in programs) + " |")
    print("| DLLs loaded before CreateProcess | " + " | ".join(
        str(round(statistics.median(len(loaded) for _, loaded in runs)))
        for _, runs in programs) + " |")
    print("| traced runs | " + " | ".join(str(len(runs)) for _, runs in programs) + " |")


if __name__ == "__main__":
    main()
