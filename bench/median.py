#!/usr/bin/env python3
"""usage: median.py RUNS LABEL COMMAND [LABEL COMMAND ...]: median wall time of each shell command."""
import statistics
import subprocess
import sys
import time


def main():
    runs = int(sys.argv[1])
    pairs = list(zip(sys.argv[2::2], sys.argv[3::2]))
    for label, cmd in pairs:
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
        print("%-45s median %8.1f ms  (min %.1f, max %.1f, %d runs)" % (
            label, statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, runs))


if __name__ == "__main__":
    main()
