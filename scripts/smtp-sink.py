"""The SMTP sink scripts/servers/smtp starts: aiosmtpd on loopback, every
accepted message stored in a Maildir, STARTTLS with a certificate of the test
CA, AUTH PLAIN and LOGIN against one user, and one address refused with 550.
A second port takes mail without TLS and without a log-in, as a relay inside
a trusted network does, into the same Maildir.

    smtp-sink.py PORT MAILDIR CERT KEY USER PASSWORD REFUSED PIDFILE OPENPORT

Runs until SIGTERM. Run it with Debian's /usr/bin/python3, which has the
python3-aiosmtpd package.
"""

import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword


class RefusingMailbox(Mailbox):
    def __init__(self, maildir, refused):
        super().__init__(maildir)
        self.refused = refused.lower()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() == self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"


def main():
    port, maildir, cert, key, user, password, refused, pidfile, open_port = sys.argv[1:10]

    def authenticate(server, session, envelope, mechanism, auth_data):
        # A refusal must be answered here: handled=False lets the server send
        # its 535, where the default would leave the client waiting.
        if (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
                and auth_data.password == password.encode()):
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(cert, key)
    controller = Controller(RefusingMailbox(maildir, refused), hostname="127.0.0.1", port=int(port),
                            tls_context=tls, require_starttls=False, authenticator=authenticate,
                            auth_required=True, auth_require_tls=True)
    controller.start()
    open_relay = Controller(RefusingMailbox(maildir, refused), hostname="127.0.0.1", port=int(open_port))
    open_relay.start()
    with open(pidfile, "w") as f:
        f.write(str(os.getpid()))
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    open_relay.stop()
    controller.stop()


if __name__ == "__main__":
    main()
