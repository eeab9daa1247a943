"""A throw-away SMTP server for the feedback tests (aiosmtpd on 127.0.0.1).

Prints "READY <port>" once it listens; writes every accepted message as JSON into --out and,
with --commands, the verb of every client command into that file ("CONNECT" starts the
commands of each connection; AUTH keeps its mechanism, never the credentials); runs until
stdin closes or it is terminated.
"""
import argparse
import base64
import functools
import hmac
import json
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

# Mechanisms the server can offer; DIGEST-MD5 and NTLM are offered only to see whether the
# client picks them, and always refuse.
KNOWN_MECHS = ("LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5", "NTLM")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse:
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth": getattr(session, "used_mechanism", None),
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword)
            else session.auth_data,
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "data": base64.b64encode(envelope.original_content).decode(),
        }
        path = os.path.join(self.args.out, "%03d.json" % self.count)
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 OK"

    async def auth_DIGEST__MD5(self, server, args):
        return AuthResult(success=False, handled=False)

    async def auth_NTLM(self, server, args):
        return AuthResult(success=False, handled=False)

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<1896.697170952@mirulen.test>"
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.partition(b" ")
        expected = hmac.new(self.args.password.encode(), challenge, "md5").hexdigest().encode()
        ok = (user.decode() == self.args.user and hmac.compare_digest(digest, expected)
              and "CRAM-MD5" not in self.args.refuse_mech)
        if ok:
            server.session.used_mechanism = "CRAM-MD5"
        return AuthResult(success=ok, handled=False, auth_data=user.decode())


def authenticator(args):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password and mechanism not in args.refuse_mech)
        if ok:
            session.used_mechanism = mechanism
        return AuthResult(success=ok, handled=False)
    return check


class CommandLog:
    def __init__(self, path):
        self.path = path

    def write(self, line):
        if self.path:
            with open(self.path, "a") as f:
                f.write(line + "\n")


class LoggingSMTP(SMTP):
    """One instance per connection; notes each command before it is served."""

    def __init__(self, handler, command_log, **kwargs):
        super().__init__(handler, **kwargs)
        self.command_log = command_log
        self.silent = True
        for verb, method in list(self._smtp_methods.items()):
            self._smtp_methods[verb] = self._logged(verb, method)

    def _logged(self, verb, method):
        @functools.wraps(method)
        async def call(arg):
            # Marked at the first command: the controller's own readiness probe sends none.
            if self.silent:
                self.silent = False
                self.command_log.write("CONNECT")
            # The AUTH line may carry an initial response with the password: keep the mechanism only.
            self.command_log.write(verb + (" " + arg.split()[0] if verb == "AUTH" and arg else ""))
            return await method(arg)
        return call


class LoggingController(Controller):
    def __init__(self, handler, command_log, **kwargs):
        super().__init__(handler, **kwargs)
        self.command_log = command_log

    def factory(self):
        return LoggingSMTP(self.handler, self.command_log, **self.SMTP_kwargs)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["plain", "starttls", "ssl"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--mechs", default="", help="comma-separated AUTH mechanisms; empty: no AUTH at all")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--refuse-mech", action="append", default=[], help="a mechanism refused whatever the password")
    p.add_argument("--commands", help="file that receives the client's commands")
    p.add_argument("--out", required=True)
    args = p.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    mechs = [m for m in args.mechs.split(",") if m]
    kwargs = {
        "authenticator": authenticator(args),
        "auth_exclude_mechanism": [m for m in KNOWN_MECHS if m not in mechs],
        # Without mechanisms the server must not advertise AUTH at all: aiosmtpd hides it only
        # on connections without TLS when TLS is required for it.
        "auth_require_tls": not mechs,
    }
    if args.mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=True)
    port = free_port()
    controller = LoggingController(Handler(args), CommandLog(args.commands), hostname="127.0.0.1", port=port,
                                   ssl_context=context if args.mode == "ssl" else None, **kwargs)
    controller.start()
    print("READY %d" % port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
