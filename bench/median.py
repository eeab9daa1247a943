#!/usr/bin/env python3
"""usage: median.py RUNS LABEL COMMAND [LABEL COMMAND ...]: median wall time of each shell command."""
import resource
import statistics
import subprocess
import sys
import time


def main():
    runs = int(sys.argv[1])
    pairs = list(zip(sys.argv[2::2], sys.argv[3::2]))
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


if __name__ == "__main__":
    main()
