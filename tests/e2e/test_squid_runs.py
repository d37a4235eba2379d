"""Long runs through Debian's squid, started by the test on a loopback port (squid.py).

squid keeps the client's connection (it answers keep-alive), so a run of 2,000 customers
goes over one connection to it, or one CONNECT tunnel: over http, where squid takes each
request itself, and over https to a TLS server behind it speaking HTTP/1.1 or HTTP/2.
Every customer reaches the server exactly once.

With `pconn_lifetime 1 seconds`, squid closes a client connection older than that once
it has been idle for about a second (it counts in whole seconds), and the close may meet
the next request on its way: a tool held up by a slow reader of its output pauses before
each request, and meets such a close within seconds. The run then ends naming the proxy,
the request not sent again, or, where each close came in a pause, goes on on a new
connection; either way no customer reaches the server twice. Back to back, with no
pause, the requests never leave the connection idle long enough for the close.

By hand:

    ANMELDEN_BINARY=build/anmelden python3 tests/e2e/test_squid_runs.py
"""
# ctest: slow 40

import fcntl
import os
import subprocess
import tempfile
import time
import unittest

from h2_faults import FaultServer
from harness import ENDPOINT, Answer, Result, command, expected_bodies, numbered, tool_environment
from squid import client_connections, start
from tls_fixtures import PeerServer, PkiTestCase, scripted, server_context

TARGET = "LOCALHOST"  # a name, so that it is proxied; squid's hosts file maps it to 127.0.0.1
CUSTOMERS = 2000
RUN_TIMEOUT = 120  # seconds for a run of 2,000 customers (a few alone)

# The run that meets squid's close: each request waits for the reader of the output.
PACED_CUSTOMERS = 20
PACE = 1.1  # seconds the reader waits before it takes the next line
PAGE = 4096  # the pipe's smallest size: a line or so, then the tool waits for room
F_SETPIPE_SZ = 1031  # fcntl's command (Linux)
PACED_TIMEOUT = 60
SENT = "the request had been sent, so it is not sent again"


def url(server):
    return f"https://{TARGET}:{server.port}{ENDPOINT}"


def settings(server_url, **extra):
    return {"ANMELDEN_URL": server_url, "ANMELDEN_USER": "kunde", "ANMELDEN_PASSWORD": "geheim",
            **extra}


def paced_run(workdir, env):
    """Runs the tool with its output going to a pipe of one page that is read a line each
    PACE seconds: the tool waits for room before each request but the first few."""
    with tempfile.TemporaryFile() as stderr:
        process = subprocess.Popen(command(), cwd=workdir, env=tool_environment(env),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr)
        stdout = b""
        deadline = time.monotonic() + PACED_TIMEOUT
        try:
            fcntl.fcntl(process.stdout.fileno(), F_SETPIPE_SZ, PAGE)
            while time.monotonic() < deadline:
                line = process.stdout.readline()
                if not line:
                    break
                stdout += line
                time.sleep(PACE)
        finally:
            if process.poll() is None and time.monotonic() >= deadline:
                process.kill()  # by its pid: the one process this run started
            process.stdout.close()
            returncode = process.wait(PACED_TIMEOUT)
        stderr.seek(0)
        return Result(returncode, stdout, stderr.read())


class SquidRunTest(PkiTestCase):
    def assertAllOnce(self, result, seen, expected, what):
        # Compared in short: a failed run's output would fill pages.
        lines = result.stdout.split(b"\n")
        self.assertEqual((result.returncode, result.stderr_text, len(lines) - 1, set(lines)),
                         (0, "", CUSTOMERS, {b"200", b""}), what)
        self.assertTrue(seen == expected,
                        f"{what}: the server saw {len(seen)} registrations, "
                        f"{len(set(seen))} different, not the {len(expected)} customers once each")

    def test_over_http_every_customer_once_on_one_connection(self):
        # Each answer closes squid's own connection to the server, so that squid keeps no
        # thousands of them idle; its client's connection is another matter.
        server = PeerServer(scripted(*[Answer(200, close=True)] * CUSTOMERS))
        self.addCleanup(server.stop)
        squid = start(self)
        env = settings(server.url(host=TARGET), HTTP_PROXY=squid.url())
        result = self.run_tool(numbered(CUSTOMERS), env, timeout=RUN_TIMEOUT)
        self.assertAllOnce(result, [r.body for r in server.requests], expected_bodies(CUSTOMERS),
                           "over http")
        self.assertEqual(client_connections(squid.access_log(), "POST"), 1, squid.access_log()[:5])

    def test_over_https_every_customer_once_through_one_tunnel(self):
        http1 = PeerServer(scripted(*[200] * CUSTOMERS), tls=server_context(self.pki.server))
        http2 = FaultServer(server_context(self.pki.server, alpn=("h2",)), [200] * CUSTOMERS)
        # (case, the server, what it saw: the bodies, or the customers it answered)
        cases = [
            ("HTTP/1.1", http1, lambda: [r.body for r in http1.requests],
             expected_bodies(CUSTOMERS)),
            ("HTTP/2", http2, lambda: http2.processed,
             [f"K{n}" for n in range(1, CUSTOMERS + 1)]),
        ]
        for case, server, seen, expected in cases:
            with self.subTest(case):
                self.addCleanup(server.stop)
                squid = start(self, connect_port=server.port)
                env = settings(url(server), HTTPS_PROXY=squid.url(), SSL_CERT_FILE=str(self.pki.ca))
                result = self.run_tool(numbered(CUSTOMERS), env, timeout=RUN_TIMEOUT)
                self.assertAllOnce(result, seen(), expected, case)
                log = squid.access_log_with("CONNECT")
                self.assertEqual(client_connections(log, "CONNECT"), 1, log)
                self.assertEqual(server.connections, 1)

    def test_a_close_at_the_end_of_the_connection_lifetime(self):
        server = PeerServer(scripted(*[Answer(200, close=True)] * PACED_CUSTOMERS))
        self.addCleanup(server.stop)
        squid = start(self, options=("pconn_lifetime 1 seconds",
                                     "client_persistent_connections on"))
        env = settings(server.url(host=TARGET), HTTP_PROXY=squid.url())
        result = paced_run(self.workdir(numbered(PACED_CUSTOMERS)), env)
        answered = result.stdout.count(b"200\n")
        self.assertEqual(result.stdout, b"200\n" * answered)
        bodies = [r.body for r in server.requests]
        if result.returncode == 0:
            self.assertEqual((answered, result.stderr_text), (PACED_CUSTOMERS, ""))
            self.assertEqual(bodies, expected_bodies(PACED_CUSTOMERS))
            return
        first = result.stderr_text.split("\n", 1)[0]
        prefix = f'panic: Post "{server.url(host=TARGET)}": proxy "{squid.url()}": the proxy '
        self.assertIn(first, [f"{prefix}closed the connection before answering; {SENT}",
                              f"{prefix}reset the connection before answering; {SENT}"])
        self.assertEqual(result.returncode, 2)
        self.assertNoLibraryText(result)
        # The request cut off may or may not have reached the server; none went twice.
        self.assertIn(bodies, (expected_bodies(answered), expected_bodies(answered + 1)))


if __name__ == "__main__":
    unittest.main()
