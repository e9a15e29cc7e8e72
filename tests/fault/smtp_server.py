#!/usr/bin/python3
"""SMTP peer for the fault report tests: listens on 127.0.0.1 on a free port, prints
"PORT <n>" when ready, and stores every message it accepts as one JSON file in --out.

--cert/--key offer STARTTLS; without them the server speaks plain SMTP only.
--user/--password accept exactly that login (AUTH LOGIN or PLAIN); --require-auth refuses
mail from a client that did not log in. --ending drop closes the connection right after a
message was accepted; --ending refuse-quit answers QUIT with an error and closes."""
import argparse
import asyncio
import email
import email.policy
import json
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, out, ending):
        self.out = out
        self.ending = ending
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        parsed = email.message_from_bytes(raw, policy=email.policy.default)
        body = parsed.get_body(preferencelist=("plain",))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "subject": str(parsed["subject"] or ""),
            "to": str(parsed["to"] or ""),
            "from": str(parsed["from"] or ""),
            "body": body.get_content() if body is not None else "",
            "raw": raw.decode("utf-8", "replace"),
            "tls": session.ssl is not None,
            "auth": session.auth_data if isinstance(session.auth_data, dict) else None,
        }
        self.count += 1
        name = os.path.join(self.out, "mail_%04d.json" % self.count)
        with open(name + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(name + ".tmp", name)
        print("MAIL %d" % self.count, flush=True)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        return "554 5.3.0 Session not ended cleanly" if self.ending == "refuse-quit" else "221 Bye"


class Peer(SMTP):
    """Drops the connection after a message it accepted, when told to."""

    async def smtp_DATA(self, arg):
        store = self.event_handler
        before = store.count
        await super().smtp_DATA(arg)
        if store.ending == "drop" and store.count > before:
            self._handler_coroutine.cancel()
            self.transport.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--require-auth", action="store_true")
    p.add_argument("--ending", choices=["quit", "drop", "refuse-quit"], default="quit")
    a = p.parse_args()
    # aiosmtpd warns about its own use of a deprecated field on every login.
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    tls = None
    if a.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user = auth_data.login.decode("utf-8", "replace")
        ok = user == a.user and auth_data.password.decode("utf-8", "replace") == a.password
        return AuthResult(success=ok, handled=False,
                          auth_data={"mechanism": mechanism, "user": user} if ok else None)

    store = Store(a.out, a.ending)

    def factory():
        return Peer(store, hostname="localhost", tls_context=tls, require_starttls=False,
                    auth_required=a.require_auth, auth_require_tls=tls is not None,
                    authenticator=authenticator)

    async def serve():
        server = await asyncio.get_running_loop().create_server(factory, "127.0.0.1", 0)
        print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
