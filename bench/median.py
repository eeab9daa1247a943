#!/usr/bin/env python3
"""usage: median.py [--ratio] RUNS LABEL COMMAND [LABEL COMMAND ...]: median wall time of each shell
command; with --ratio, then each median as a multiple of the first one's."""
import resource
import statistics
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    ratio = args[:1] == ["--ratio"]
    if ratio:
        args = args[1:]
    runs = int(args[0])
    pairs = list(zip(args[1::2], args[2::2]))
    medians = []
    for label, cmd in pairs:
        times, cpu = [], []
        for _ in range(runs):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        # On a busy machine the wall time includes waiting for a core; the CPU time does not.
        print("%-45s wall median %8.1f ms (min %.1f, max %.1f)  cpu median %7.1f ms  (%d runs)" % (
            label, statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000,
            statistics.median(cpu) * 1000, runs))
        medians.append((label, statistics.median(times)))
    if ratio:
        for label, median in medians[1:]:
            print("%-45s %.2f x %s" % (label, median / medians[0][1], medians[0][0]))


if __name__ == "__main__":
    main()
