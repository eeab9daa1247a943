"""Starts an Xvfb of its own for one test and prints "READY <display number>"; stops it when
stdin closes."""
import argparse
import os
import subprocess
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--size", default="320x200")
    args = p.parse_args()
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", args.size + "x24",
                             "-nolisten", "tcp", "-br"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    try:
        print("READY %s" % display, flush=True)
        sys.stdin.read()
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
