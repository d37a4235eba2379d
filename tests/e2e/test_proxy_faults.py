"""A proxy that breaks the connection at each step of a registration, for each kind of
hop: an HTTP proxy that takes the plain http request itself, a CONNECT tunnel through
an HTTP proxy to an https server, an https proxy (TLS to the proxy) taking a plain http
request, and a SOCKS5 proxy. Each fault ends the run with exit status 2 and a cause in
the tool's own words, naming the proxy where the fault is the proxy's, and no request is
sent twice.

The steps: the connection refused; reset as soon as the client speaks, before the proxy
says a word; (a tunnel) closed or reset after the 200 to CONNECT, before the TLS
handshake with the server; closed while a 2 MB request body is on its way; closed or
reset once the whole request was taken, before any answer, on a new connection and on
one kept from an answer that said keep-alive.

An HTTP proxy that cannot be reached at all is in test_proxy.py
(test_proxy_that_cannot_be_reached).

By hand:

    ANMELDEN_BINARY=build/anmelden python3 tests/e2e/test_proxy_faults.py
"""

import dataclasses
import re
import threading

import harness
from harness import (ENDPOINT, LIBRARY_TEXTS, Answer, LoopbackServer, Request, closed_port,
                     customers, numbered)
from proxies import (CLOSE, RESET, HttpProxy, Socks5Proxy, cut_tunnel, end, end_before_tls,
                     reset_when_spoken_to)
from tls_fixtures import PeerServer, PkiTestCase, server_context

TARGET = "LOCALHOST"  # a name, so that it is proxied
HTTP_URL = f"http://{TARGET}{ENDPOINT}"
HTTPS_URL = f"https://{TARGET}{ENDPOINT}"

# The HTTP library's wording beyond what every test refuses: its TLS and socket texts.
LIBRARY_WORDING = re.compile(
    LIBRARY_TEXTS.pattern + r"|OpenSSL|SSL_ERROR_|SSL_connect|[Ss]end failure|[Rr]ecv failure"
    r"|Empty reply from server|Connection died|in connection to ")

KEEP_ALIVE = Answer(200, (("Connection", "keep-alive"),))
PROXY_KEEP_ALIVE = Answer(200, (("Proxy-Connection", "keep-alive"),))
LARGE = customers({"vorname": "x" * (2 << 20)})  # a 2 MB request body
BODY_TAKEN = 64 << 10  # bytes of the body read before a fault within it
SETTLE = 10  # seconds a server behind a cut tunnel waits for the client to go

SENT = "the request had been sent, so it is not sent again"
T1 = "the tunnel closed before the TLS handshake with the server was done"
T2 = "the tunnel was reset before the TLS handshake with the server was done"
T3 = f"the proxy closed the connection before answering; {SENT}"
T3R = f"the proxy reset the connection before answering; {SENT}"
T5 = f"the tunnel closed before the server answered; {SENT}"
T5R = f"the tunnel was reset before the server answered; {SENT}"
PROXY_RESET_AT_CONNECT = "the proxy reset the connection before answering the CONNECT"
PROXY_RESET_AT_TLS = "the proxy reset the connection during its TLS handshake"
PROXY_RESET_AT_SOCKS5 = "the proxy reset the connection during the SOCKS5 handshake"
REFUSED_CAUSE = "connect: connection refused"
# A proxy that closes a connection with body bytes unread resets it, or closes
# it. Whether the body was all out by then is the system's buffers' doing:
# the library has handed them the rest of a 2 MB body or not.
PROXY_CUT_IN_BODY = (
    T3, T3R,
    "the proxy closed the connection while the request's body went out; it is not sent again",
    "the proxy reset the connection while the request's body went out; it is not sent again")
TUNNEL_CUT_IN_BODY = (
    T5, T5R,
    "the tunnel closed while the request's body went out; it is not sent again",
    "the tunnel was reset while the request's body went out; it is not sent again")


@dataclasses.dataclass(frozen=True)
class Hop:
    name: str
    scheme: str  # the proxy URL's
    variable: str  # the proxy variable the target takes
    url: str  # the registration endpoint


FORWARD = Hop("HTTP proxy", "http", "HTTP_PROXY", HTTP_URL)  # it takes the request itself
TUNNEL = Hop("CONNECT tunnel", "http", "HTTPS_PROXY", HTTPS_URL)  # then TLS with the server
HTTPS_PROXY = Hop("https proxy", "https", "HTTP_PROXY", HTTP_URL)  # TLS with it, it takes it
SOCKS5 = Hop("SOCKS5", "socks5", "HTTP_PROXY", HTTP_URL)

# What the proxy does, and when.
REFUSED = "refused"  # nothing listens
SILENT_RESET = "before a word"  # reset as soon as the client speaks
AFTER_200 = "right after the 200 to CONNECT"
AFTER_HELLO = "after the 200 to CONNECT and the ClientHello"
WITHIN_BODY = "within the request body"  # a 2 MB customer, BODY_TAKEN read
AWAITING = "after the request, before an answer"
KEPT = "after the request on a kept connection"  # the first request was answered


@dataclasses.dataclass(frozen=True)
class Case:
    hop: Hop
    fault: str
    how: str = CLOSE  # CLOSE or RESET
    # The cause after proxy "P": that the report must give, or a tuple of those it
    # may give; None: any.
    cause: object = None
    named: bool = True  # the report names the proxy (where cause is None)
    # The answer that keeps a connection, for KEPT.
    keep: Answer = dataclasses.field(default_factory=lambda: KEEP_ALIVE)

    @property
    def name(self):
        how = "" if self.fault == REFUSED else f", {self.how}"
        return f"{self.hop.name}: {self.fault}{how}"


# Where a case has no cause of its own yet, its comment says what the tool printed for it
# when these cases were written: the first line after `panic: Post "URL": `, the proxy as P.
# Where several lines are given, each came in some runs: the same fault, met by the client
# at one moment or another.
CASES = [
    # Nothing listens where the proxy should be:
    # proxy "P": connect: connection refused
    Case(TUNNEL, REFUSED, cause=REFUSED_CAUSE),
    Case(HTTPS_PROXY, REFUSED, cause=REFUSED_CAUSE),
    Case(SOCKS5, REFUSED, cause=REFUSED_CAUSE),
    # The proxy takes the connection and resets it as soon as the client speaks. Through an
    # HTTP proxy the client has sent its whole request by then: to it this is T3r.
    # reading the answer: connection reset by peer
    Case(FORWARD, SILENT_RESET, RESET, T3R),
    # reading the answer: connection reset by peer
    Case(TUNNEL, SILENT_RESET, RESET, PROXY_RESET_AT_CONNECT),
    # recv failure: Connection reset by peer
    Case(HTTPS_PROXY, SILENT_RESET, RESET, PROXY_RESET_AT_TLS),
    # proxy "P": recv failure: Connection reset by peer
    Case(SOCKS5, SILENT_RESET, RESET, PROXY_RESET_AT_SOCKS5),
    # T1, T2: the tunnel ends after the 200, before the client's ClientHello or once it came.
    # OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to LOCALHOST:443 (a blank at the end)
    Case(TUNNEL, AFTER_200, CLOSE, T1),
    # send failure: Connection reset by peer
    # recv failure: Connection reset by peer
    Case(TUNNEL, AFTER_200, RESET, T2),
    # OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to LOCALHOST:443 (a blank at the end)
    Case(TUNNEL, AFTER_HELLO, CLOSE, T1),
    # recv failure: Connection reset by peer
    Case(TUNNEL, AFTER_HELLO, RESET, T2),
    # The proxy closes while the body is on its way; the client, still sending, meets a
    # reset. For each hop, in one run or another:
    # sending the request: connection reset by peer
    # sending the request: broken pipe
    # reading the answer: connection reset by peer
    # reading the answer: broken pipe
    # the server closed the connection before answering
    Case(FORWARD, WITHIN_BODY, cause=PROXY_CUT_IN_BODY),
    Case(TUNNEL, WITHIN_BODY, cause=TUNNEL_CUT_IN_BODY),
    Case(HTTPS_PROXY, WITHIN_BODY, cause=PROXY_CUT_IN_BODY),
    Case(SOCKS5, WITHIN_BODY, cause=TUNNEL_CUT_IN_BODY),
    # T3, T3r, T5: the whole request taken, no answer, on a new connection. Today:
    # the server closed the connection before answering
    Case(FORWARD, AWAITING, CLOSE, T3),
    # reading the answer: connection reset by peer
    Case(FORWARD, AWAITING, RESET, T3R),
    # the server closed the connection before answering
    Case(TUNNEL, AWAITING, CLOSE, T5),
    # reading the answer: broken pipe
    Case(TUNNEL, AWAITING, RESET, T5R),
    # the server closed the connection before answering
    Case(HTTPS_PROXY, AWAITING, CLOSE, T3),
    # reading the answer: broken pipe
    Case(HTTPS_PROXY, AWAITING, RESET, T3R),
    # the server closed the connection before answering
    Case(SOCKS5, AWAITING, CLOSE, T5),
    # reading the answer: connection reset by peer
    Case(SOCKS5, AWAITING, RESET, T5R),
    # The same on a connection kept from the first customer's answer. Through an HTTP proxy
    # that took the requests (T3, T3r) the connection was kept because its answer said
    # keep-alive; a tunnel keeps it without a word, and there the client cannot tell the
    # proxy from the server. Today, for every one:
    # the server closed the connection before answering; the request had been sent, so it
    # is not sent again
    Case(FORWARD, KEPT, CLOSE, T3),
    Case(FORWARD, KEPT, RESET, T3R, keep=PROXY_KEEP_ALIVE),
    Case(TUNNEL, KEPT, CLOSE, T5),
    Case(TUNNEL, KEPT, RESET, T5R),
    Case(HTTPS_PROXY, KEPT, CLOSE, T3),
    Case(HTTPS_PROXY, KEPT, RESET, T3R),
    Case(SOCKS5, KEPT, CLOSE, T5),
    Case(SOCKS5, KEPT, RESET, T5R),
]


# --- what the proxy (or the server behind a tunnel) does with the HTTP stream ----------------

def after_request(finish, keep=None):
    """A handler that answers a first request with keep (where given), takes the next one
    whole and then calls finish(conn) without answering."""

    def handle(conn):
        if keep is not None:
            conn.server.record(conn.server.requests, conn.read_request())
            conn.send(keep.encode())
        conn.server.record(conn.server.requests, conn.read_request())
        finish(conn)

    return handle


def within_body(finish):
    """A handler that takes a request's head and BODY_TAKEN bytes of its body, then calls
    finish(conn)."""

    def handle(conn):
        while b"\r\n\r\n" not in conn.pending:
            chunk = conn.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed by the client")
            conn.pending += chunk
        head_end = conn.pending.index(b"\r\n\r\n") + 2
        data = conn.exact(head_end + 2 + BODY_TAKEN)
        conn.server.record(conn.server.requests,
                           Request(conn.number, data[:head_end], data[head_end + 2:]))
        finish(conn)

    return handle


def stream_handler(case, finish):
    if case.fault == WITHIN_BODY:
        return within_body(finish)
    return after_request(finish, case.keep if case.fault == KEPT else None)


@dataclasses.dataclass
class Rig:
    """The proxy of a case, and whatever stands behind it, ready for a run."""

    proxy_url: str
    seen: object  # () -> (connections the proxy took, requests the proxy or server read)


class ProxyFaultTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-proxy-faults-"

    def started(self, server):
        self.addCleanup(server.stop)
        return server

    def rig(self, case):
        hop, fault = case.hop, case.fault
        if fault == REFUSED:
            return Rig(f"{hop.scheme}://127.0.0.1:{closed_port()}", lambda: (0, 0))
        if fault == SILENT_RESET:
            proxy = self.started(LoopbackServer(reset_when_spoken_to))
            return Rig(f"{hop.scheme}://127.0.0.1:{proxy.port}", lambda: (proxy.connections, 0))
        tls = server_context(self.pki.server)
        if hop == TUNNEL:
            cut = threading.Event()

            def signal(conn):
                cut.set()
                conn.wait_for_close(SETTLE)

            server = self.started(PeerServer(stream_handler(case, signal), tls=tls))
            if fault in (AFTER_200, AFTER_HELLO):
                tunnel = end_before_tls(case.how, hello=fault == AFTER_HELLO)
            else:
                tunnel = cut_tunnel(cut, case.how)
            proxy = self.started(HttpProxy(connect_to=server.address, tunnel=tunnel))
            return Rig(proxy.url(), lambda: (proxy.connections, len(server.requests)))
        handler = stream_handler(case, lambda conn: end(conn, case.how))
        if hop == SOCKS5:
            proxy = self.started(Socks5Proxy(stream=handler))
        else:
            proxy = self.started(PeerServer(handler, tls=tls if hop == HTTPS_PROXY else None))
        return Rig(f"{hop.scheme}://127.0.0.1:{proxy.port}",
                   lambda: (proxy.connections, len(proxy.requests)))

    def assertNoLibraryText(self, result):
        super().assertNoLibraryText(result)
        found = LIBRARY_WORDING.search(result.stderr_text)
        self.assertIsNone(found, f"the library's own text in the report:\n{result.stderr_text}")

    def test_each_fault_of_each_hop(self):
        for case in CASES:
            with self.subTest(case.name):
                rig = self.rig(case)
                content = {WITHIN_BODY: LARGE, KEPT: numbered(2)}.get(case.fault, numbered(1))
                env = self.settings(url=case.hop.url)
                env.update({case.hop.variable: rig.proxy_url, "SSL_CERT_FILE": str(self.pki.ca),
                            "SSL_CERT_DIR": None})
                result = self.run_tool(content, env)
                # What was sent, and how often, first: a case whose wording is still to come
                # fails on the wording alone.
                self.assertEqual(result.stdout, b"200\n" if case.fault == KEPT else b"")
                connections = 0 if case.fault == REFUSED else 1
                requests = {KEPT: 2, AWAITING: 1, WITHIN_BODY: 1}.get(case.fault, 0)
                self.assertEqual(rig.seen(), (connections, requests))
                named = f'proxy "{rig.proxy_url}": '
                if isinstance(case.cause, tuple):
                    prefix = f'panic: Post "{case.hop.url}": {named}'
                    first = result.first_error_line
                    self.assertTrue(first.startswith(prefix), first)
                    self.assertIn(first[len(prefix):], case.cause)
                    self.assertFatal(result, first[len("panic: "):])
                elif case.cause is not None:
                    self.assertFatal(result, f'Post "{case.hop.url}": {named}{case.cause}')
                else:
                    self.assertFatalStartsWith(
                        result, f'Post "{case.hop.url}": {named if case.named else ""}')


if __name__ == "__main__":
    harness.main()
