#!/usr/bin/env python3
"""Time to the first record, records per second and peak memory of
`nimbal log show` on a log of ten 10 MiB segments and its live file, against
`cat FILES | grep` of the same files, run interleaved in the same run.

    bench/log_reader/compare.py --tool build/dev/tools/nimbal [--runs 5]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEGMENT_BYTES = 10 * 1024 * 1024
SEGMENTS = 10
LEVELS = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]


def write_log(logs):
    """Ten segments made across a new year, and the live log, in C-locale lines."""
    start = time.mktime((2025, 12, 31, 20, 0, 0, 0, 0, -1))
    moment = start
    number = 0
    for segment in range(SEGMENTS + 1):
        lines = []
        size = 0
        limit = SEGMENT_BYTES if segment < SEGMENTS else SEGMENT_BYTES // 2
        while size < limit:
            number += 1
            moment += 0.003
            stamp = time.strftime("%m/%d/%y %H:%M:%S", time.localtime(moment))
            ms = int(moment * 1000) % 1000
            level = LEVELS[number % len(LEVELS)]
            line = (f"{stamp}:{ms:03d} | [{level}] | 4242 | RXL | Installer | Component{number % 7} "
                    f"|  |  | 4243 | record {number} of the benchmark log, with some text\n")
            lines.append(line)
            size += len(line)
        if segment < SEGMENTS:
            name = time.strftime("Tamis %m-%d-%Y %H-%M-%S.log", time.localtime(moment + 1))
        else:
            name = "Tamis.log"
        with open(os.path.join(logs, name), "w", encoding="ascii") as out:
            out.writelines(lines)
    return number


def high_water_kib(pid):
    """The process's peak resident size so far. (The rusage of a child that
    Python forked also counts Python's own pages from before the exec.)"""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(commands, env):
    """Runs a pipeline of commands; seconds to the first byte of its output
    and to its end, lines read, and the peak resident size of all its
    processes together in KiB, sampled as the output comes."""
    began = time.monotonic()
    children = []
    source = None
    for command in commands:
        child = subprocess.Popen(command, stdin=source, stdout=subprocess.PIPE, env=env)
        if source is not None:
            source.close()
        source = child.stdout
        children.append(child)
    peaks = [0] * len(children)
    first = None
    lines = 0
    fd = children[-1].stdout.fileno()
    while True:
        block = os.read(fd, 1 << 20)
        for i, child in enumerate(children):
            peaks[i] = max(peaks[i], high_water_kib(child.pid))
        if not block:
            break
        if first is None:
            first = time.monotonic() - began
        lines += block.count(b"\n")
    for child in children:
        if child.wait() not in (0, 1):
            sys.exit(f"{child.args[0]} failed: {child.returncode}")
    ended = time.monotonic() - began
    return first or ended, ended, lines, sum(peaks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    home = tempfile.mkdtemp(prefix="nimbal-log-bench-")
    try:
        logs = os.path.join(home, "Library", "Logs")
        os.makedirs(logs)
        records = write_log(logs)
        files = sorted(os.path.join(logs, n) for n in os.listdir(logs))
        total = sum(os.path.getsize(f) for f in files)
        env = dict(os.environ, HOME=home)
        peers = {
            "all records": (
                [[tool, "log", "show"]],
                [["cat"] + files, ["grep", "-F", " | ["]]),
            "errors only": (
                [[tool, "log", "show", "--level", "error"]],
                [["cat"] + files, ["grep", "-F", " | [ERROR] | "]]),
        }
        results = {(case, who): [] for case in peers for who in ("show", "grep")}
        for _ in range(args.runs):
            for case, (show, grep) in peers.items():
                results[(case, "show")].append(measure(show, env))
                results[(case, "grep")].append(measure(grep, env))
        print(f"log: {len(files)} files, {total / 2**20:.1f} MiB, {records} records; "
              f"{args.runs} interleaved runs, medians")
        print(f"{'case':<12} {'program':<16} {'first record':>13} {'total':>8} "
              f"{'records/s':>11} {'peak RSS':>10}")
        for case in peers:
            rows = {}
            for who, label in (("show", "nimbal log show"), ("grep", "cat | grep")):
                runs = results[(case, who)]
                first = statistics.median(r[0] for r in runs)
                ended = statistics.median(r[1] for r in runs)
                lines = runs[0][2]
                rss = statistics.median(r[3] for r in runs)
                rows[who] = (first, ended, lines / ended, rss)
                print(f"{case:<12} {label:<16} {first * 1000:>10.1f} ms {ended:>6.2f} s "
                      f"{lines / ended:>11,.0f} {rss / 1024:>7.1f} MiB")
            show, grep = rows["show"], rows["grep"]
            print(f"{case:<12} {'ratio show/grep':<16} {show[0] / grep[0]:>13.2f} "
                  f"{show[1] / grep[1]:>8.2f} {show[2] / grep[2]:>11.2f} {show[3] / grep[3]:>10.2f}")
    finally:
        shutil.rmtree(home)


if __name__ == "__main__":
    main()
