"""A kept https connection that the server ends while it sits idle, with its
TLS close notice and the end of the stream: the next request goes on a new
connection instead of into the dead one. Meanwhile a second, slow server
holds the tool until the first has closed, once between two registrations
and once before a redirect to the closing server."""

import select
import ssl
import threading
import time

import harness
from harness import HANG_UP, SOCKET_TIMEOUT, as_answer, expected_bodies, numbered, redirect
from tls_fixtures import PeerServer, PkiTestCase, scripted, server_context

IDLE_CLOSE = 0.3  # seconds a kept connection may sit idle before the server ends it
AFTER_CLOSE = 0.2  # seconds the slow server waits after that, for the end of the stream
CLOSE_NOTICE_TIMEOUT = 0.2  # seconds to wait for a close notice of the client's own


def closing_when_idle(closed, *script):
    """A handler answering the n-th request of the server from script[n] that
    ends a connection which sits idle for IDLE_CLOSE seconds after an answer:
    the TLS close notice, then `closed` is set and (as the handler returns) the
    end of the stream follows."""

    def handle(connection):
        server = connection.server
        while not server.stopping:
            request = connection.read_request()
            if request is None:
                return
            index = server.record(server.requests, request)
            answer = as_answer(script[index]) if index < len(script) else HANG_UP
            if answer.hang_up:
                return
            connection.send(answer.encode())
            sock = connection.sock
            if connection.pending or sock.pending():
                continue
            ready, _, _ = select.select([sock], [], [], IDLE_CLOSE)
            if not ready:
                sock.settimeout(CLOSE_NOTICE_TIMEOUT)
                try:
                    sock.unwrap()
                except (ssl.SSLError, OSError):
                    pass  # the idle client sends no close notice back
                closed.set()
                return

    return handle


def once_closed(closed, answer):
    """A script step that sends answer once `closed` is set, and AFTER_CLOSE
    seconds more."""

    def step(connection):
        closed.wait(SOCKET_TIMEOUT)
        time.sleep(AFTER_CLOSE)
        connection.send(as_answer(answer).encode())
        return True

    return step


class TlsIdleCloseTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-tls-idle-"

    def test_connection_closed_while_idle_is_not_used_again(self):
        # (case, the endpoint's server, the closing server's script, the slow
        # server's script, the bodies the slow server gets); the scripts take
        # the URL of the other server, the slow one's also the closing one's
        # event.
        cases = [
            ("held between two registrations", "closing",
             lambda slow: [redirect(307, slow), 201],
             lambda closing, closed: [once_closed(closed, 200)],
             expected_bodies(1)),
            ("held before a redirect to the closing server", "slow",
             lambda slow: [200, 201],
             lambda closing, closed: [redirect(307, closing),
                                      once_closed(closed, redirect(307, closing))],
             expected_bodies(2)),
        ]
        for case, endpoint, closing_script, slow_script, slow_bodies in cases:
            with self.subTest(case):
                closing = PeerServer(None, tls=server_context(self.pki.server))
                self.addCleanup(closing.stop)
                slow = PeerServer(None, tls=server_context(self.pki.server))
                self.addCleanup(slow.stop)
                closed = threading.Event()
                closing.handler = closing_when_idle(closed, *closing_script(slow.url("/langsam")))
                slow.handler = scripted(*slow_script(closing.url("/weiter"), closed))
                env = self.settings(url=(closing if endpoint == "closing" else slow).url())
                env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
                result = self.run_tool(numbered(2), env)
                self.assertSucceeded(result, b"200\n201\n")
                # Each customer came to the closing server once, the second on
                # a new connection.
                self.assertEqual([(r.connection, r.body) for r in closing.requests],
                                 list(zip([0, 1], expected_bodies(2))))
                self.assertEqual([r.body for r in slow.requests], slow_bodies)


if __name__ == "__main__":
    harness.main()
