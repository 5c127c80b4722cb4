#!/usr/bin/env python3
"""Turns bench_driver's samples and the built files' sizes into
docs/benchmarks.md (written to standard output), with a short reading of
the figures. Called by bench/run.sh."""

import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
from collections import defaultdict

TARGET_RATIO = 1.10
SEARCH_LIMIT_MS = 2.0
MAPPING = "mapping the image and its imported DLLs"
USER32 = "initialising user32 (imm32 with it)"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--raw", required=True)
    p.add_argument("--win32-bin", required=True)
    p.add_argument("--win32-bench", required=True)
    for name in ("runs", "warmups", "resident-runs", "resident-ms", "clock-ticks", "cores"):
        p.add_argument("--" + name, type=int, required=True)
    for name in ("cpu", "wine", "kernel", "load", "load-after", "commit"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--before-commit", default="")
    p.add_argument("--trace-table", required=True)
    p.add_argument("--trace-runs", type=int, required=True)
    return p.parse_args()


def read_samples(path):
    samples = defaultdict(list)
    with open(path, encoding="utf-8") as raw:
        for line in raw:
            fields = line.rstrip("\r\n").split("\t")
            if len(fields) == 3:
                samples[(fields[0], fields[1])].append(float(fields[2]))
    return samples


class Figures:
    def __init__(self, samples):
        self.samples = samples

    def values(self, measure, subject):
        values = self.samples.get((measure, subject))
        if not values:
            sys.exit(f"report.py: no samples for {measure} / {subject}")
        return values

    def median(self, measure, subject):
        return statistics.median(self.values(measure, subject))

    def min(self, measure, subject):
        return min(self.values(measure, subject))

    def spread(self, measure, subject, digits=1):
        v = self.values(measure, subject)
        f = f"{{:.{digits}f}}"
        return " | ".join(f.format(x) for x in (min(v), statistics.median(v), max(v)))


# --- sizes -------------------------------------------------------------------------

def sections(exe):
    """(name, size, flags) of each section, from objdump -h."""
    out = subprocess.run(["i686-w64-mingw32-objdump", "-h", exe], check=True,
                         capture_output=True, text=True).stdout
    lines = out.splitlines()
    found = []
    for i, line in enumerate(lines):
        m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-fA-F]+)\s", line)
        if m and i + 1 < len(lines):
            found.append((m.group(1), int(m.group(2), 16), lines[i + 1]))
    return found


def icon_bytes(exe):
    """Bytes of the icon images and icon directories among the resources."""
    out = subprocess.run(["wrestool", "-l", exe], check=True, capture_output=True,
                         text=True).stdout
    total = 0
    for line in out.splitlines():
        if re.search(r"--type=(3|14) ", line):
            m = re.search(r"size=(\d+)", line)
            if m:
                total += int(m.group(1))
    return total


def split_size(exe):
    size = os.path.getsize(exe)
    code = data = 0
    for name, length, flags in sections(exe):
        if "CONTENTS" not in flags:
            continue  # .bss: takes no room in the file
        if "CODE" in flags:
            code += length
        elif name not in (".rsrc", ".idata", ".reloc"):
            data += length
    icons = icon_bytes(exe)
    return size, code, data, icons, size - code - data - icons


def share_of_gap(share, gap):
    """How much of a gap a part explains, in words; samples are noisy, so
    a part measured at or beyond the whole gap is said to explain all of it."""
    part = "about all" if share >= 0.9 else f"{max(share, 0) * 100:.0f}%"
    return f"{part} of the {gap:.0f} ms gap"


def read_trace_table(path):
    """The table trace_start.py wrote: its column labels and its rows."""
    with open(path, encoding="utf-8") as table:
        text = table.read()
    lines = [l.strip().strip("|").split("|") for l in text.splitlines() if l.startswith("|")]
    labels = [c.strip() for c in lines[0][1:]]
    rows = {}
    for cells in lines[2:]:
        rows[cells[0].strip()] = [float(c) for c in cells[1:]]
    return {"text": text, "labels": labels, "rows": rows}


def kib(n):
    return f"{n / 1024:.1f}"


# --- the document --------------------------------------------------------------------

def main():
    a = parse_args()
    f = Figures(read_samples(a.raw))
    traces = read_trace_table(a.trace_table)
    out = []
    w = out.append

    w("# Benchmarks\n")
    w("Made by `bash bench/run.sh`, which builds what it needs, measures under Wine and "
      "rewrites this file. Do not edit it by hand.\n")
    w(f"- Measured on {datetime.datetime.now(datetime.timezone.utc).date().isoformat()} (UTC).")
    w(f"- Machine: {a.cpu}, {a.cores} cores; Linux {a.kernel}; {a.wine}; Xvfb.")
    w(f"- Load average (1, 5, 15 min) at the start: {a.load}; at the end: {a.load_after}.")
    w(f"- Sources: commit {a.commit}.")
    before = a.before_commit if ("launch", "Kelvaro-before") in f.samples else ""
    if before:
        w(f"- Before and after: the launcher as it was at commit {before} (`BENCH_BEFORE`), "
          "built the same way and measured in the same rounds as today's.")
    w(f"- Timings: the x86_64 build, stripped as the deliverables are (`build/win64`; this "
      "machine runs no 32-bit code), "
      f"{a.runs} runs of each program after {a.warmups} warm-up run{'s' if a.warmups != 1 else ''} "
      "each, programs interleaved "
      "run by run. Sizes: the 32-bit deliverables (`build/win32/bin`).\n")

    # Timings.
    w("## Timings (ms)\n")
    w("| measure | program | min | median | max |")
    w("|---|---|---:|---:|---:|")
    rows = [
        ("launch: creation of the launcher → target running", "launch", [
            ("Kelvaro", "Kelvaro.exe"),
            ("baseline", "baseline (C, the same system calls)"),
            ("baseline+window", "baseline with one hidden window"),
            ("direct", "target started directly (the floor)")]),
        ("disc prompt: creation → \"Confirm\" box visible", "prompt", [
            ("Kelvaro", "Kelvaro.exe, program missing, nothing recorded"),
            ("Kelvaro-search", "Kelvaro.exe, program missing, the recorded drive gone: "
                               "two empty CD-ROM drives searched"),
            ("baseline", "baseline (C, the same system calls, then `MessageBoxA`)")]),
        ("cleanup: creation → exit, record freshly filled", "cleanup", [
            ("Dunmora", "Dunmora.exe"),
            ("baseline", "baseline (C, the same registry calls)"),
            ("baseline+window", "baseline with one minimised window")]),
    ]
    if before:
        rows[0][2].insert(1, ("Kelvaro-before", f"Kelvaro.exe before (commit {before})"))
        rows[1][2].append(("Kelvaro-before", f"Kelvaro.exe before (commit {before})"))
    for title, measure, subjects in rows:
        for i, (subject, label) in enumerate(subjects):
            w(f"| {title if i == 0 else ''} | {label} | {f.spread(measure, subject)} |")
    w("")

    launch_ratio = f.median("launch", "Kelvaro") / f.median("launch", "baseline")
    launch_ratio_min = f.min("launch", "Kelvaro") / f.min("launch", "baseline")
    cleanup_ratio = f.median("cleanup", "Dunmora") / f.median("cleanup", "baseline")
    cleanup_ratio_min = f.min("cleanup", "Dunmora") / f.min("cleanup", "baseline")

    def paired(measure, subject, baseline):
        # The i-th samples of both come from the same round, taken moments
        # apart: their ratio cancels slow changes in the machine's load.
        pairs = zip(f.values(measure, subject), f.values(measure, baseline))
        return statistics.median(x / y for x, y in pairs)

    launch_ratio_paired = paired("launch", "Kelvaro", "baseline")
    cleanup_ratio_paired = paired("cleanup", "Dunmora", "baseline")
    prompt_ratio = f.median("prompt", "Kelvaro") / f.median("prompt", "baseline")
    prompt_ratio_min = f.min("prompt", "Kelvaro") / f.min("prompt", "baseline")
    prompt_ratio_paired = paired("prompt", "Kelvaro", "baseline")
    # What the search of the drives adds to the prompt, round by round.
    search_ms = statistics.median(
        x - y for x, y in zip(f.values("prompt", "Kelvaro-search"), f.values("prompt", "Kelvaro")))

    def verdict(ratio):
        return "meets" if ratio <= TARGET_RATIO else "misses"

    w("| ratio | of medians | of minima | median of round-by-round | target |")
    w("|---|---:|---:|---:|---|")
    w(f"| launch, Kelvaro / baseline | {launch_ratio:.2f}× | {launch_ratio_min:.2f}× | "
      f"{launch_ratio_paired:.2f}× | ≤ {TARGET_RATIO:.2f}×: {verdict(launch_ratio)} |")
    if before:
        r = f.median("launch", "Kelvaro-before") / f.median("launch", "baseline")
        r_min = f.min("launch", "Kelvaro-before") / f.min("launch", "baseline")
        r_paired = paired("launch", "Kelvaro-before", "baseline")
        w(f"| launch, Kelvaro before / baseline | {r:.2f}× | {r_min:.2f}× | {r_paired:.2f}× | "
          f"≤ {TARGET_RATIO:.2f}×: {verdict(r)} |")
    w(f"| prompt, Kelvaro / baseline | {prompt_ratio:.2f}× | {prompt_ratio_min:.2f}× | "
      f"{prompt_ratio_paired:.2f}× | ≤ {TARGET_RATIO:.2f}×: {verdict(prompt_ratio)} |")
    w(f"| cleanup, Dunmora / baseline | {cleanup_ratio:.2f}× | {cleanup_ratio_min:.2f}× | "
      f"{cleanup_ratio_paired:.2f}× | ≤ {TARGET_RATIO:.2f}×: {verdict(cleanup_ratio)} |")
    w("")
    w("The verdict goes by the ratio of medians. A round runs each program once, one "
      "after the other, starting with a different one each round.")
    w("")
    search_verdict = "meets" if search_ms <= SEARCH_LIMIT_MS else "misses"
    w(f"The search of two empty CD-ROM drives adds {search_ms:+.1f} ms to the prompt (median of "
      f"the round-by-round differences; limit {SEARCH_LIMIT_MS:.0f} ms: {search_verdict}). "
      f"Its own calls, timed in the driver's process "
      f"({len(f.values('search_calls', 'driver'))} times): median "
      f"{f.median('search_calls', 'driver'):.2f} ms, at most "
      f"{max(f.values('search_calls', 'driver')):.2f} ms.")
    w("")

    # Where the launch time goes.
    w("## Where the launch time goes\n")
    w(f"Each launcher started {a.trace_runs} more times, in turn, with Wine tracing its loader "
      "(`WINEDEBUG=+timestamp,+loaddll,+process,+module`), read by `bench/trace_start.py` on "
      "the launcher's own thread from its image being loaded to its `CreateProcess` call. "
      "Tracing slows every part and its clock counts whole milliseconds: read the parts as "
      "shares of the start, not as the timings above.\n")
    w(traces["text"].rstrip("\n"))
    w("")
    w("Initialising a DLL is its `DllMain` at process attach; user32's loads imm32 and sets up "
      "the window station and desktop. The C run-time's start-up and the launcher's own "
      "calls (the mutex, the own path, the looks at the program's file) are the last row but "
      "one.")
    w("")

    # Resident cost.
    seconds = a.resident_ms / 1000
    w(f"## Resident cost, over {seconds:g} s once in the message loop\n")
    w(f"{a.resident_runs} runs of each. The launcher has started the "
      "target and waits in its message loop; the baseline waits in a plain `GetMessage` loop.\n")
    w("| figure | Kelvaro.exe min | median | max | baseline min | median | max |")
    w("|---|---:|---:|---:|---:|---:|---:|")
    resident = [
        ("CPU time, ms: Linux, all threads' schedstat (ns resolution)", "resident_cpu", 3),
        (f"CPU time, ms: Linux, user + system from stat ({1000 / a.clock_ticks:g} ms ticks)",
         "resident_cpu_ticks", 0),
        ("context switches, all threads", "resident_switches", 0),
        ("private memory, KiB: Linux RssAnon at the end", "resident_rss_anon", 0),
        ("GetProcessTimes user + kernel, ms, as Wine reports it", "resident_api_cpu", 0),
        ("PrivateUsage, KiB, as Wine reports it", "resident_api_private", 0),
        ("PagefileUsage, KiB, as Wine reports it", "resident_api_pagefile", 0),
    ]
    for label, measure, digits in resident:
        w(f"| {label} | {f.spread(measure, 'Kelvaro', digits)} | "
          f"{f.spread(measure, 'baseline', digits)} |")
    w("")

    # Sizes.
    w("## Sizes of the 32-bit deliverables (KiB)\n")
    w("Code: sections marked CODE. Data: the other sections with contents in the file "
      "(`.data`, `.rdata`, `.eh_frame`, `.CRT`, `.tls`), less imports, relocations and "
      "resources. Icons: the icon images and icon directories among the resources (wrestool). "
      "Rest: headers, imports, relocations, the other resources (form, version, manifest) "
      "and the padding to the file alignment.\n")
    w("| file | total | code | data | icons | rest |")
    w("|---|---:|---:|---:|---:|---:|")
    for name in ("Kelvaro.exe", "Dunmora.exe"):
        total, code, data, icons, rest = split_size(os.path.join(a.win32_bin, name))
        w(f"| `{name}` | {kib(total)} | {kib(code)} | {kib(data)} | {kib(icons)} | {kib(rest)} |")
    for name, label in (("launch_baseline.exe", "launch baseline, for scale"),
                        ("cleanup_baseline.exe", "cleanup baseline, for scale")):
        total, code, data, icons, rest = split_size(os.path.join(a.win32_bench, name))
        w(f"| {label} | {kib(total)} | {kib(code)} | {kib(data)} | {kib(icons)} | {kib(rest)} |")
    w("")

    # How.
    w("## How each figure is taken\n")
    w("- **Launch latency.** `bench_driver.exe` reads `QueryPerformanceCounter` just before "
      "`CreateProcessA` of the launcher. The stand-in for `Torvane.exe` (in `Application\\` "
      "beside the launcher) reads the same counter as the first act of its own entry point "
      "(no C run-time start-up, only kernel32 imported), writes it to a named shared section "
      "and sets a named event. The figure is the difference of the two readings: the event "
      "only tells the driver when to read, so the driver's wake-up delay is not in it. The "
      "launcher is killed after each run (it holds the mutex), and the target has ended.")
    w("- **Prompt latency.** Same start, the program missing and no record; for the search, "
      "the record names `R:\\Application\\`, a drive that is not there, and the session has "
      "two CD-ROM drives, D: and E:, with no disc in them (`bench/run.sh` makes them before "
      "its Wine session starts), so the launcher lists the drives and looks on both before "
      "each prompt. The search's calls alone (the drive list, each other drive's type, a look "
      "on each CD-ROM drive, with the thread's error mode set and restored as the launcher "
      "does) are also timed in the driver's own process, ten times as often. The driver polls "
      "about every millisecond for a visible `#32770` window captioned \"Confirm\" of that "
      "process (`FindWindowEx`, `IsWindowVisible`, `InternalGetWindowText`: the launcher is "
      "sent no message) and counts the box as shown halfway between the last look that "
      "missed it and the first that saw it "
      f"(median gap {f.median('prompt_step', 'Kelvaro'):.1f} ms). A win-event hook would be "
      "better, but Wine 8 raises no `EVENT_OBJECT_SHOW` for another process's windows.")
    w("- **Cleanup time.** The record is filled afresh (`Uninstall` = `Enabled`, "
      "`TorvanePath`, `User Code`, and an unrelated value), then the counter is read before "
      "`CreateProcessA` and again when the wait on the process returns. Each run is checked: "
      "exit status 0, the three values gone, the unrelated one kept.")
    runs_seen = 2 * a.resident_runs
    api_is_own = int(sum(f.values("resident_api_cpu_is_own", "Kelvaro"))
                     + sum(f.values("resident_api_cpu_is_own", "baseline")))
    private_zero = all(v == 0 for s in ("Kelvaro", "baseline")
                       for v in f.values("resident_api_private", s))
    api_note = []
    if api_is_own:
        api_note.append("answers `GetProcessTimes` about another process with the caller's own "
                        f"times (checked each run: equal in {api_is_own} of {runs_seen} runs)")
    if private_zero:
        api_note.append("leaves `PrivateUsage` at 0")
    w(f"- **Resident cost.** After the target has started and `WaitForInputIdle` returned, "
      f"the process's figures are read, then again {seconds:g} s later, through the API "
      "and from `/proc` for the Unix process behind the Windows one (found by its command "
      "line, which Wine sets to the Windows one): CPU time per thread from `schedstat`, "
      "user and system time from `stat`, context switches, and `RssAnon`, which is what Wine "
      "itself reports as `PagefileUsage`."
      + (f" The `/proc` figures are the ones to read: {a.wine} " + " and ".join(api_note) + "."
         if api_note else ""))
    w("- **Baselines** (`bench/launch_baseline.c`, `bench/prompt_baseline.c`, "
      "`bench/cleanup_baseline.c`): plain C "
      "with the usual C run-time start-up, making the same system calls as the program in "
      "the same order, and nothing else; the prompt's then shows the stock `MessageBoxA` with "
      "the prompt's text, caption and icon, and carries the launcher's own manifest. The "
      "launch and cleanup baselines' `+window` builds add one window, to show "
      "what a window costs here. The driver keeps a window of its own for the whole run, so "
      "that Wine's desktop process stays up between runs, as a Windows desktop does.")
    w("")

    # Reading.
    w("## Reading\n")
    k, b = f.median("launch", "Kelvaro"), f.median("launch", "baseline")
    bw, d = f.median("launch", "baseline+window"), f.median("launch", "direct")
    text = (f"Kelvaro starts the program in {k:.0f} ms (median) against {b:.0f} ms for the "
            f"baseline, {launch_ratio:.2f}×: it {verdict(launch_ratio)} the "
            f"{TARGET_RATIO:.2f}× target. ")
    if before:
        kb = f.median("launch", "Kelvaro-before")
        text += (f"Before (commit {before}) it took {kb:.0f} ms, {kb / b:.2f}× the baseline, "
                 f"{kb - k:.0f} ms more than now. ")
        label_before = next((l for l in traces["labels"] if l.startswith("Kelvaro before")), None)
        if label_before:
            def part(title, label):
                return traces["rows"][title][traces["labels"].index(label)]
            text += ("The traced starts show where that went: before the start it loaded "
                     f"{part('DLLs loaded before CreateProcess', label_before):.0f} DLLs, now "
                     f"{part('DLLs loaded before CreateProcess', 'Kelvaro'):.0f}; mapping them "
                     f"took {part(MAPPING, label_before):.0f} ms, now "
                     f"{part(MAPPING, 'Kelvaro'):.0f} ms; user32's initialisation "
                     f"{part(USER32, label_before):.0f} ms, now "
                     f"{part(USER32, 'Kelvaro'):.0f} ms. The launcher imports user32, gdi32 "
                     "and advapi32 delay-loaded: they come with the first call that needs "
                     "them, which comes after the start when the program is beside the "
                     "launcher, so only kernel32 and the C run-time are loaded before it. The "
                     "baseline, importing user32 for its message loop, still loads them all "
                     "before its entry point. ")
        text += (f"Starting any process here costs about {d:.0f} ms (the target started "
                 "directly); both launchers pay that twice. ")
    elif launch_ratio > TARGET_RATIO and k > b:
        text += (f"Starting any process here costs about {d:.0f} ms (the target started "
                 f"directly) and both launchers pay that twice, so the gap of {k - b:.0f} ms is "
                 "Kelvaro's own start-up before it looks for the program: a larger image to map "
                 "and the C++ run-time's initialisation. Its windows come only after the start "
                 f"(one hidden window would bring the baseline to {bw:.0f} ms). ")
    w(text)
    w("")
    p, pbase = f.median("prompt", "Kelvaro"), f.median("prompt", "baseline")
    text = (f"The disc prompt is visible {p:.0f} ms (median) after the launcher's creation, "
            f"against {pbase:.0f} ms for the baseline's stock message box, {prompt_ratio:.2f}×: "
            f"it {verdict(prompt_ratio)} the {TARGET_RATIO:.2f}× target. The baseline carries "
            "the launcher's own manifest, so both load the version 6 common controls and draw "
            "at the monitor's DPI. ")
    if before:
        pb = f.median("prompt", "Kelvaro-before")
        text += f"Before (commit {before}) the prompt took {pb:.0f} ms. "
    text += (f"With the recorded drive gone, the launcher lists the drives and looks on both "
             f"empty CD-ROM drives before each prompt: {search_ms:+.1f} ms "
             f"(limit {SEARCH_LIMIT_MS:.0f} ms).")
    w(text)
    w("")
    c, cb = f.median("cleanup", "Dunmora"), f.median("cleanup", "baseline")
    cbw = f.median("cleanup", "baseline+window")
    text = (f"Dunmora runs in {c:.0f} ms against {cb:.0f} ms for the baseline, "
            f"{cleanup_ratio:.2f}×: it {verdict(cleanup_ratio)} the {TARGET_RATIO:.2f}× target. ")
    if cleanup_ratio > TARGET_RATIO and c > cb:
        share = (cbw - cb) / (c - cb)
        text += ("The registry calls are the same; Dunmora also loads the window DLLs (the "
                 "baseline imports neither user32 nor gdi32) and creates its application window "
                 "and form, showing them minimised, before its message loop ends. The baseline "
                 f"that shows one minimised window takes {cbw:.0f} ms, "
                 f"{share_of_gap(share, c - cb)}: "
                 "as long as the program shows a window, the target is out of reach under "
                 "Wine. ")
    w(text)
    w("")
    cpu = f.values("resident_cpu", "Kelvaro")
    switches = f.values("resident_switches", "Kelvaro")
    ticks = f.values("resident_cpu_ticks", "Kelvaro")
    if max(ticks) == 0:
        text = (f"Resident, Kelvaro used 0 ms of CPU over {seconds:g} s in every run at the "
                f"{1000 / a.clock_ticks:g} ms resolution of Linux's process times, and "
                f"{max(cpu):.3f} ms at most at schedstat's nanosecond resolution, with "
                f"{max(switches):.0f} context switches at most: it does not poll. ")
    else:
        text = (f"Resident, Kelvaro used up to {max(ticks):.0f} ms of CPU over {seconds:g} s "
                f"({max(switches):.0f} context switches at most): it is woken while it should "
                f"sleep, which misses the 0 ms requirement. ")
    text += (f"Its private memory is {f.median('resident_rss_anon', 'Kelvaro'):.0f} KiB "
             f"against {f.median('resident_rss_anon', 'baseline'):.0f} KiB for the baseline "
             "(resident anonymous pages of the Wine process, Wine's own included).")
    if api_note:
        text += (" The `GetProcessTimes` and `PrivateUsage` rows show what Wine answers, not "
                 "the launcher's use.")
    w(text)
    w("")
    retries = int(f.values("meta_create_retries", "driver")[0])
    if retries:
        w(f"Wine failed {retries} process start{'s' if retries != 1 else ''} with an internal "
          "error during this run; the driver tried again, reading the counter afresh.")
        w("")
    busy = float(a.load.split()[0]) > a.cores / 2
    if busy:
        w(f"The machine was busy with other work during this run (load average {a.load} on "
          f"{a.cores} cores): absolute figures and their spread are inflated. The programs "
          "ran interleaved, so the ratios suffer less, the round-by-round ones least.")
        w("")
    sys.stdout.write("\n".join(line.rstrip(" ") for line in out).rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
