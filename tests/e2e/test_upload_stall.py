"""Servers that stop taking the request body before they answer: an HTTP/1.1 server that
stops reading (its TCP window closes), an HTTP/2 server that never opens the stream's
flow-control window again, and one that allows no more streams after its first answer,
so that the next request never leaves the client. Each run ends 30 seconds after the
last body byte was taken, with a cause that says how much of the body went out, and the
stalled customer is not sent again. The runs go side by side."""

# ctest: slow 45

import re
import socket
import subprocess
import threading
import time

import harness
import libcurl
from h2_faults import STALL, FaultServer, then_no_streams
from harness import customers
from tls_fixtures import PeerServer, PkiTestCase, server_context

STALL_LIMIT = 30
# The progress check runs about once a second, and the system's buffers may
# take the last bytes of a body for a few seconds more on a busy machine: a
# run ends a little after its limit.
LATE = 15
STALL_RUN_TIMEOUT = STALL_LIMIT + 60
HOLD = STALL_RUN_TIMEOUT + 10  # the servers hold the connection longer than a run lasts


def stall_cause(total):
    """The cause, with the bytes sent as its group; where libcurl 8 counts an HTTP/2
    body as sent that it only buffered, the one that says so, without a count."""
    return re.compile(r"sending the request stalled: (?:(\d+) of " + str(total) +
                      r" body bytes sent, none taken for 30 seconds|the HTTP/2 connection "
                      r"took nothing for 30 seconds)")


def stop_reading(connection):
    """Reads the request head, then nothing more until the client goes away."""
    connection.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = connection.sock.recv(4096)
        if not chunk:
            return
        head += chunk
    connection.server.record(connection.server.requests, head.split(b"\r\n", 1)[0])
    deadline = time.monotonic() + HOLD
    while time.monotonic() < deadline and not connection.server.stopping:
        time.sleep(0.2)


def body_length(customer):
    """The form body's length for a customer of gebdat and nachname alone."""
    fields = [f"kugebdat={customer['gebdat']}"]
    if customer.get("nachname"):
        fields.append(f"kuname={customer['nachname']}")
    return len("&".join(fields))


class UploadStallTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-upload-stall-"

    def test_body_that_is_not_taken_ends_the_run_after_30_seconds(self):
        big = {"gebdat": "K1", "nachname": "x" * 20_000_000}
        large = {"gebdat": "K1", "nachname": "x" * 200_000}
        small = [{"gebdat": "K1"}, {"gebdat": "K2"}, {"gebdat": "K3"}]
        h2_tls = server_context(self.pki.server, ("h2",))
        # (case, server, customers, standard output, the stalled body's length)
        cases = [
            ("HTTP/1.1, the server stops reading", PeerServer(stop_reading), [big, small[1]],
             b"", body_length(big)),
            ("HTTP/2, the stream's window stays shut", FaultServer(h2_tls, [STALL]),
             [large, small[1]], b"", body_length(large)),
            ("HTTP/2, no more streams allowed after the first answer",
             FaultServer(h2_tls, [then_no_streams(200)]), small, b"200\n",
             body_length(small[1])),
        ]
        runs = {}

        def run(case, server, content):
            env = self.settings(url=server.url())
            env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
            started = time.monotonic()
            try:
                result = self.run_tool(customers(*content), env, timeout=STALL_RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                result = None
            runs[case] = (result, time.monotonic() - started)

        threads = []
        for case, server, content, _, _ in cases:
            self.addCleanup(server.stop)
            threads.append(threading.Thread(target=run, args=(case, server, content)))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(STALL_RUN_TIMEOUT + 10)
        for case, server, content, stdout, total in cases:
            with self.subTest(case):
                result, took = runs[case]
                self.assertIsNotNone(result, f"the run did not end within {STALL_RUN_TIMEOUT} s")
                self.assertEqual(result.stdout, stdout)
                prefix = f'panic: Post "{server.url()}": '
                first = result.first_error_line
                self.assertTrue(first.startswith(prefix), first)
                found = stall_cause(total).fullmatch(first[len(prefix):])
                self.assertIsNotNone(found, first)
                if found.group(1) is None:
                    self.assertGreaterEqual(libcurl.version(), (8, 0, 0))
                    self.assertIn("HTTP/2", case)
                else:
                    self.assertLess(int(found.group(1)), total)
                self.assertFatal(result, f'Post "{server.url()}": {first[len(prefix):]}')
                self.assertGreaterEqual(took, STALL_LIMIT)
                self.assertLess(took, STALL_LIMIT + LATE)
                # One request reached the server: the stalled one, or the one
                # answered before it (the stalled one never left the client); no
                # customer after it.
                self.assertEqual(len(server.requests), 1)


if __name__ == "__main__":
    harness.main()
