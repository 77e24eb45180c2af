#!/usr/bin/env python3
"""The reader's bounds: peak resident size, peak open descriptors and time of
`nimbal log show` on logs that once broke them, beside `cat FILES | grep -c .`
and `tac FILES | grep -c .` on the same files in the same run.

    bench/log_reader/limits.py --tool build/dev/tools/nimbal [--runs 3] [--gib 2]

Cases: 100,000 empty segments; a log of 20 files of --gib GiB in all (plain
show, -r, -n 10, and --grep beside `cat FILES | grep -cE` with the same
pattern); a file holding one 300 MiB line without a line feed (show and -r).
The files are made in a temporary folder and removed at the end.
Goals: each under 32 MiB and 64 descriptors, -n 10 under 20 ms, plain show
within 2x of cat | grep.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# One record in ten: the same count from the reader (the message) and from
# grep -E (the whole line), as only messages hold "record".
PATTERN = "record [0-9]*7 of"

LINE = ("{stamp}:{ms:03d} | [INFO] | 4242 | RXL | Installer | Component{c} |  |  | 4243 | "
        "record {n} of the benchmark log, with some text to make it about a hundred bytes\n")


def write_big_log(logs, total_bytes, files=20):
    """`files` files of total_bytes in all: segments named one second apart
    and the live log, one record a millisecond."""
    start = time.mktime((2026, 3, 1, 8, 0, 0, 0, 0, -1))
    per_file = total_bytes // files
    number = 0
    names = []
    for index in range(files):
        name = ("Tamis.log" if index == files - 1 else
                time.strftime("Tamis %m-%d-%Y %H-%M-%S.log", time.localtime(start + 3600 * (index + 1))))
        path = os.path.join(logs, name)
        chunk = []
        size = 0
        with open(path, "w", encoding="ascii") as out:
            # Lines change only in their numbers: made from a template per
            # thousand, fast enough for gigabytes.
            while size < per_file:
                moment = start + 3600 * index + number / 1000.0
                stamp = time.strftime("%m/%d/%y %H:%M:%S", time.localtime(moment))
                block = "".join(LINE.format(stamp=stamp, ms=(number + i) % 1000, c=(number + i) % 7,
                                            n=number + i) for i in range(1000))
                number += 1000
                out.write(block)
                size += len(block)
        names.append(path)
    return names


def sample(pid):
    """VmHWM (KiB) and the number of open descriptors of a running process."""
    hwm = 0
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    hwm = int(line.split()[1])
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None
    return hwm, fds


def measure(pipeline, env):
    """Runs a pipeline; its wall time, the first program's peak RSS (KiB) and
    peak descriptors as sampled every millisecond, and the last program's output."""
    began = time.monotonic()
    children = []
    source = None
    for command in pipeline:
        child = subprocess.Popen(command, stdin=source, stdout=subprocess.PIPE, env=env,
                                 stderr=subprocess.DEVNULL)
        if source is not None:
            source.close()
        source = child.stdout
        children.append(child)
    first = children[0]
    peak_rss = 0
    peak_fds = 0
    while first.poll() is None:
        got = sample(first.pid)
        if got:
            peak_rss = max(peak_rss, got[0])
            peak_fds = max(peak_fds, got[1])
        time.sleep(0.001)
    output = children[-1].stdout.read()
    for child in children:
        child.wait()
    return time.monotonic() - began, peak_rss, peak_fds, output.decode().strip()


def report(rows, runs, env):
    print(f"{'case':<34} {'program':<28} {'time':>9} {'peak RSS':>10} {'fds':>5}  output")
    for case, programs in rows:
        for label, pipeline in programs:
            results = [measure(pipeline, env) for _ in range(runs)]
            wall = statistics.median(r[0] for r in results)
            rss = max(r[1] for r in results)
            fds = max(r[2] for r in results)
            shown = results[0][3][:20]
            print(f"{case:<34} {label:<28} {wall * 1000:>7.1f}ms {rss / 1024:>7.1f}MiB {fds:>5}  {shown}")
            sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--gib", type=float, default=2.0)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    scratch = tempfile.mkdtemp(prefix="nimbal-log-limits-")
    try:
        # 100,000 empty segments.
        empty_home = os.path.join(scratch, "empty")
        logs = os.path.join(empty_home, "Library", "Logs")
        os.makedirs(logs)
        start = time.mktime((2020, 1, 1, 0, 0, 0, 0, 0, -1))
        for i in range(100000):
            name = time.strftime("Tamis %m-%d-%Y %H-%M-%S.log", time.localtime(start + i))
            open(os.path.join(logs, name), "w").close()
        with open(os.path.join(logs, "Tamis.log"), "w", encoding="ascii") as out:
            out.write(LINE.format(stamp="03/01/26 08:00:00", ms=0, c=0, n=0))
        env = dict(os.environ, HOME=empty_home)
        report([("100,000 empty segments", [
            ("nimbal log show", [[tool, "log", "show"]]),
            ("nimbal log show -r", [[tool, "log", "show", "-r"]]),
        ])], args.runs, env)
        shutil.rmtree(empty_home)

        # A log of 20 files, --gib GiB in all.
        big_home = os.path.join(scratch, "big")
        logs = os.path.join(big_home, "Library", "Logs")
        os.makedirs(logs)
        files = write_big_log(logs, int(args.gib * 2**30))
        total = sum(os.path.getsize(f) for f in files)
        case = f"{total / 2**30:.2f} GiB in {len(files)} files"
        env = dict(os.environ, HOME=big_home)
        report([(case, [
            ("nimbal --version (start)", [[tool, "--version"]]),
            ("nimbal log show -n 10", [[tool, "log", "show", "-n", "10"]]),
            ("nimbal log show | grep -c .", [[tool, "log", "show"], ["grep", "-c", "."]]),
            ("cat FILES | grep -c .", [["cat"] + files, ["grep", "-c", "."]]),
            ("nimbal log show -r | grep -c .", [[tool, "log", "show", "-r"], ["grep", "-c", "."]]),
            ("tac FILES | grep -c .", [["tac"] + files[::-1], ["grep", "-c", "."]]),
            ("nimbal log show -g P | grep -c .",
             [[tool, "log", "show", "-g", PATTERN], ["grep", "-c", "."]]),
            ("cat FILES | grep -cE P", [["cat"] + files, ["grep", "-cE", PATTERN]]),
        ])], args.runs, env)
        shutil.rmtree(big_home)

        # One 300 MiB line without a line feed, after a record.
        line_home = os.path.join(scratch, "line")
        logs = os.path.join(line_home, "Library", "Logs")
        os.makedirs(logs)
        with open(os.path.join(logs, "Tamis.log"), "w", encoding="ascii") as out:
            out.write(LINE.format(stamp="03/01/26 08:00:00", ms=0, c=0, n=0))
            block = "x" * (1 << 20)
            out.write(LINE.format(stamp="03/01/26 08:00:01", ms=0, c=0, n=1)[:-1])
            for _ in range(300):
                out.write(block)
        env = dict(os.environ, HOME=line_home)
        report([("a 300 MiB line", [
            ("nimbal log show | grep -c .", [[tool, "log", "show"], ["grep", "-c", "."]]),
            ("nimbal log show -r | grep -c .", [[tool, "log", "show", "-r"], ["grep", "-c", "."]]),
            ("tac FILE | grep -c .", [["tac", os.path.join(logs, "Tamis.log")], ["grep", "-c", "."]]),
        ])], args.runs, env)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
