"""HTTP/2 servers that refuse a request without processing it, or answer before they
have read its body: a refusal on a connection that had carried an earlier request is
sent once more on a new connection and the run goes on; one on a new connection, or a
second one, ends the run with a cause that names it. An answer that comes before the
body was taken is the answer, with or without a reset of the stream behind it, and the
run does not wait for the rest of the body. Each customer is processed exactly once."""

import time

import harness
import libcurl
from h2_faults import GOAWAY, REFUSE, FaultServer, early
from harness import customers
from tls_fixtures import PkiTestCase, server_context

REFUSED_STREAM = ("the server refused the request without processing it (HTTP/2 REFUSED_STREAM); "
                  "it is not sent again")
REFUSED_GOAWAY = ("the server refused the request without processing it (HTTP/2 GOAWAY); "
                  "it is not sent again")
# Past the 64 KB an HTTP/2 stream may carry before the server opens its window.
LARGE = 200_000
# Well under one body pause (2 s) a customer: a run that waits for the rest of an
# unread body takes longer.
EARLY_RUN_BOUND = 5


def named(count, filler=0):
    """count customers; each names itself (K1, K2, ...) in its first form field, with
    filler bytes in a later one."""
    return customers(*({"gebdat": f"K{n}", "nachname": "x" * filler} if filler
                       else {"gebdat": f"K{n}"} for n in range(1, count + 1)))


class Http2FaultsTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-h2-faults-"

    def run_against(self, script, content):
        server = FaultServer(server_context(self.pki.server, ("h2",)), script)
        self.addCleanup(server.stop)
        env = self.settings(url=server.url())
        env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
        started = time.monotonic()
        result = self.run_tool(content, env)
        return server, result, time.monotonic() - started

    def test_refusal_on_a_kept_connection_is_sent_once_more(self):
        # (case, script): the second customer is refused on the connection that
        # carried the first, then answered on a new one.
        cases = [("REFUSED_STREAM", [200, REFUSE, 200, 200]),
                 ("GOAWAY below its stream", [200, GOAWAY, 200, 200])]
        for case, script in cases:
            with self.subTest(case):
                server, result, _ = self.run_against(script, named(3))
                self.assertSucceeded(result, b"200\n200\n200\n")
                self.assertEqual(server.processed, ["K1", "K2", "K3"])
                self.assertEqual(server.connections, 2)
                # The refused stream and its resend on the second connection.
                self.assertEqual([r[0] for r in server.requests if r[3] in (REFUSE, GOAWAY)], [0])
                self.assertEqual(
                    [r[:3] for r in server.requests if r[3] not in (REFUSE, GOAWAY)],
                    [(0, 1, "K1"), (1, 1, "K2"), (1, 3, "K3")])

    def test_refusal_on_a_new_connection_or_a_second_one_ends_the_run(self):
        # (case, script, standard output, cause, connections)
        cases = [
            ("REFUSED_STREAM on a new connection", [REFUSE], b"", REFUSED_STREAM, 1),
            ("GOAWAY on a new connection", [GOAWAY], b"", REFUSED_GOAWAY, 1),
            ("REFUSED_STREAM again on the new connection", [200, REFUSE, REFUSE], b"200\n",
             REFUSED_STREAM, 2),
            ("GOAWAY again on the new connection", [200, GOAWAY, GOAWAY], b"200\n",
             REFUSED_GOAWAY, 2),
        ]
        for case, script, stdout, cause, connections in cases:
            with self.subTest(case):
                server, result, _ = self.run_against(script, named(3))
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.first_error_line, f'panic: Post "{server.url()}": {cause}')
                self.assertFatal(result, f'Post "{server.url()}": {cause}')
                self.assertEqual(server.processed, ["K1"] if stdout else [])
                self.assertEqual(server.connections, connections)
                # The customers after the refused one never went out.
                self.assertEqual(len(server.requests), len(script))

    def test_answer_before_the_body_was_read_is_the_answer(self):
        # (case, script, standard output)
        cases = [
            ("200 and 413, then RST_STREAM NO_ERROR",
             [early(200, reset=True), early(413, reset=True), 200], b"200\n413\n200\n"),
            ("200 with END_STREAM, the body never read",
             [early(200, reset=False)] * 5, b"200\n" * 5),
        ]
        for case, script, stdout in cases:
            with self.subTest(case):
                server, result, took = self.run_against(script, named(len(script), LARGE))
                if script[0] == early(200, reset=True) and libcurl.version() < (8, 0, 0):
                    # libcurl 7.88 drops an answer that comes in the same read as
                    # the stream's end, before any callback sees it: the tool can
                    # only say so, and the customer is not sent again.
                    self.assertEqual(result.stdout, b"")
                    self.assertRegex(
                        result.first_error_line,
                        r'": the server ended the HTTP/2 stream before taking the whole request '
                        r'body \(\d+ of \d+ body bytes sent\); it is not sent again$')
                    self.assertEqual(server.processed, ["K1"])
                    continue
                self.assertSucceeded(result, stdout)
                self.assertEqual(server.processed, [f"K{n}" for n in range(1, len(script) + 1)])
                self.assertEqual(server.connections, 1)
                # No customer waits for the rest of a body the server does not read.
                self.assertLess(took, EARLY_RUN_BOUND)


if __name__ == "__main__":
    harness.main()
