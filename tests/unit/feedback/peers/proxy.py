"""Runs tinyproxy on a free loopback port for the Teams tests, its log in --log.
Prints "READY <port>" once the proxy accepts connections; stops it when stdin closes.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    args = p.parse_args()
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
    conf.write("Port %d\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogFile \"%s\"\nLogLevel Info\n"
               "MaxClients 10\n" % (port, args.log))
    conf.close()
    proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf.name], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), 0.1).close()
                break
            except OSError:
                time.sleep(0.05)
        print("READY %d" % port, flush=True)
        sys.stdin.read()
    finally:
        proxy.terminate()
        proxy.wait()
        os.unlink(conf.name)


if __name__ == "__main__":
    main()
