"""A throw-away web server for the Teams tests: records every POST as JSON into --out and
answers with --status and a body of --body-size bytes. TLS with --cert/--key, else plain HTTP.
Prints "READY <port>"; runs until stdin closes or it is terminated.
"""
import argparse
import base64
import http.server
import json
import os
import ssl
import sys
import threading


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--status", type=int, default=200)
    p.add_argument("--body-size", type=int, default=1)
    p.add_argument("--out", required=True)
    args = p.parse_args()
    count = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            count[0] += 1
            record = {"path": self.path, "headers": dict(self.headers.items()),
                      "body": base64.b64encode(body).decode()}
            path = os.path.join(args.out, "%d-%03d.json" % (os.getpid(), count[0]))
            with open(path + ".tmp", "w") as f:
                json.dump(record, f)
            os.rename(path + ".tmp", path)
            answer = ("é" + "x" * args.body_size).encode()[: args.body_size]
            self.send_response(args.status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY %d" % server.server_address[1], flush=True)
    try:
        sys.stdin.read()
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
