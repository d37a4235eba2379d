"""Short runs through Debian's squid, started by the test on a loopback port (squid.py):
squid shut down under a run through its CONNECT tunnel, and squid asking for a login.

Shut down (SIGTERM), squid takes no more connections and, after its shutdown_lifetime
of a second, closes the tunnel under the request then on its way: the run ends naming
the proxy and the tunnel's step, in the tool's own words, and no customer reaches the
server twice.

With basic auth and a proxy URL without credentials, squid answers 407: over http, in
place of the server, so the tool prints 407 for each customer and goes on; over https,
to the CONNECT, so the run ends naming the proxy after that one CONNECT. With the
credentials in the proxy URL every customer goes through.

By hand:

    ANMELDEN_BINARY=build/anmelden python3 tests/e2e/test_squid.py
"""

import threading
import time
import unittest
import urllib.parse

from h2_faults import FaultServer
from harness import ENDPOINT, expected_bodies, numbered
from squid import client_connections, start
from tls_fixtures import PeerServer, PkiTestCase, scripted, server_context

TARGET = "LOCALHOST"  # a name, so that it is proxied; squid's hosts file maps it to 127.0.0.1
SENT = "the request had been sent, so it is not sent again"
# The causes of a tunnel that ends under a run (the table of causes, DIAGNOSTICS).
TUNNEL_CAUSES = (
    f"the tunnel closed before the server answered; {SENT}",
    f"the tunnel was reset before the server answered; {SENT}",
    "the tunnel closed while the request's body went out; it is not sent again",
    "the tunnel was reset while the request's body went out; it is not sent again",
    "the tunnel closed before the TLS handshake with the server was done",
    "the tunnel was reset before the TLS handshake with the server was done",
)
REFUSED_BY_PROXY = "connect: connection refused"
# Far more customers than a run gets through before squid's shutdown ends it.
SHUTDOWN_CUSTOMERS = 20000
SHUT_DOWN_AFTER = 300  # registrations the server sees before squid is told to shut down
RUN_TIMEOUT = 30
PROXY_USER = "pu"
PROXY_PASSWORD = "Pa ss:wört"
LOGIN_CUSTOMERS = 3


def settings(url, **extra):
    return {"ANMELDEN_URL": url, "ANMELDEN_USER": "kunde", "ANMELDEN_PASSWORD": "geheim", **extra}


def https_url(server):
    return f"https://{TARGET}:{server.port}{ENDPOINT}"


class SquidShutdownTest(PkiTestCase):
    def test_shutdown_under_a_run_through_the_tunnel(self):
        http1 = PeerServer(scripted(*[200] * SHUTDOWN_CUSTOMERS),
                           tls=server_context(self.pki.server))
        http2 = FaultServer(server_context(self.pki.server, alpn=("h2",)),
                            [200] * SHUTDOWN_CUSTOMERS)
        # (case, the server, the customers it answered, by number)
        cases = [
            ("HTTP/1.1", http1, lambda: [r.body for r in http1.requests]),
            ("HTTP/2", http2, lambda: [f"kuvorna={c}".encode() for c in http2.processed]),
        ]
        for case, server, seen in cases:
            with self.subTest(case):
                self.addCleanup(server.stop)
                squid = start(self, connect_port=server.port)
                stopper = threading.Thread(target=self.shut_down_after, args=(squid, seen),
                                           daemon=True)
                stopper.start()
                env = settings(https_url(server), HTTPS_PROXY=squid.url(),
                               SSL_CERT_FILE=str(self.pki.ca))
                result = self.run_tool(numbered(SHUTDOWN_CUSTOMERS), env, timeout=RUN_TIMEOUT)
                stopper.join(RUN_TIMEOUT)
                first = result.stderr_text.split("\n", 1)[0]
                prefix = f'panic: Post "{https_url(server)}": proxy "{squid.url()}": '
                # The tunnel closes under a request, or, on a slow machine, between
                # two: then the next request finds squid gone, and nothing of it went out.
                gone = first == prefix + REFUSED_BY_PROXY
                if not gone:
                    self.assertIn(first, [prefix + cause for cause in TUNNEL_CAUSES])
                self.assertEqual(result.returncode, 2)
                self.assertNoLibraryText(result)
                answered = result.stdout.count(b"200\n")
                self.assertEqual(result.stdout, b"200\n" * answered)
                self.assertGreaterEqual(answered, SHUT_DOWN_AFTER)
                # The request under which the tunnel closed may have been answered unseen.
                if gone:
                    self.assertEqual(seen(), expected_bodies(answered))
                else:
                    self.assertIn(seen(),
                                  (expected_bodies(answered), expected_bodies(answered + 1)))

    @staticmethod
    def shut_down_after(squid, seen):
        deadline = time.monotonic() + RUN_TIMEOUT
        while len(seen()) < SHUT_DOWN_AFTER and time.monotonic() < deadline:
            time.sleep(0.005)
        squid.terminate()


class SquidLoginTest(PkiTestCase):
    def test_a_proxy_that_asks_for_a_login(self):
        plain = PeerServer(scripted(*[200] * LOGIN_CUSTOMERS))
        tls = PeerServer(scripted(*[200] * LOGIN_CUSTOMERS), tls=server_context(self.pki.server))
        for server in (plain, tls):
            self.addCleanup(server.stop)
        squid = start(self, connect_port=tls.port, credentials=(PROXY_USER, PROXY_PASSWORD))
        login = f"{PROXY_USER}:{urllib.parse.quote(PROXY_PASSWORD, safe='')}"
        http_url = plain.url(host=TARGET)

        with self.subTest("http, no credentials"):
            result = self.run_tool(numbered(LOGIN_CUSTOMERS),
                                   settings(http_url, HTTP_PROXY=squid.url()))
            self.assertSucceeded(result, b"407\n" * LOGIN_CUSTOMERS)
            self.assertEqual(plain.requests, [])

        with self.subTest("http, credentials"):
            result = self.run_tool(numbered(LOGIN_CUSTOMERS),
                                   settings(http_url, HTTP_PROXY=squid.url(login)))
            self.assertSucceeded(result, b"200\n" * LOGIN_CUSTOMERS)
            self.assertEqual([r.body for r in plain.requests], expected_bodies(LOGIN_CUSTOMERS))
            self.assertNoSecret(result, PROXY_PASSWORD)

        with self.subTest("https, no credentials"):
            logged = len(squid.settled_access_log())
            result = self.run_tool(numbered(LOGIN_CUSTOMERS),
                                   settings(https_url(tls), HTTPS_PROXY=squid.url(),
                                            SSL_CERT_FILE=str(self.pki.ca)))
            self.assertFatalStartsWith(result, f'Post "{https_url(tls)}": proxy "{squid.url()}": ')
            self.assertEqual(result.stdout, b"")
            self.assertEqual(tls.connections, 0)
            connects = squid.access_log_with("CONNECT", logged)
            self.assertEqual(client_connections(connects, "CONNECT"), 1, connects)
            self.assertEqual(len(connects), 1, connects)

        with self.subTest("https, credentials"):
            result = self.run_tool(numbered(LOGIN_CUSTOMERS),
                                   settings(https_url(tls), HTTPS_PROXY=squid.url(login),
                                            SSL_CERT_FILE=str(self.pki.ca)))
            self.assertSucceeded(result, b"200\n" * LOGIN_CUSTOMERS)
            self.assertEqual([r.body for r in tls.requests], expected_bodies(LOGIN_CUSTOMERS))
            self.assertNoSecret(result, PROXY_PASSWORD)

    def test_a_refused_connect_is_named_so(self):
        # squid's 407 to CONNECT comes with keep-alive and a body; the tool takes the end
        # of that answer for a tunnel that stood and reports the tunnel closed.
        tls = PeerServer(scripted(200), tls=server_context(self.pki.server))
        self.addCleanup(tls.stop)
        squid = start(self, connect_port=tls.port, credentials=(PROXY_USER, PROXY_PASSWORD))
        result = self.run_tool(numbered(1), settings(https_url(tls), HTTPS_PROXY=squid.url(),
                                                     SSL_CERT_FILE=str(self.pki.ca)))
        self.assertFatal(result, f'Post "{https_url(tls)}": proxy "{squid.url()}": '
                                 "the proxy refused the tunnel with status 407")


if __name__ == "__main__":
    unittest.main()
