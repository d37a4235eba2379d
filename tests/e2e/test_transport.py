"""The connections under the registrations of a run: one shared pool, an idle
connection closed by the server, requests that are not sent a second time,
interim answers, bytes arriving on an idle connection, broken and oversized
answers, and answer bodies that the run does not wait for."""

import json
import re
import time

import harness
from harness import ENDPOINT, Answer, E2ETestCase, bodies, expected_bodies, numbered
from libcurl import REFUSED_STATUS_LINE, by_version
from tls_fixtures import PeerServer, scripted

OK = Answer(200).encode()

INTERIM = [
    b"HTTP/1.1 100 Continue\r\n\r\n",
    b"HTTP/1.1 102 Processing\r\nX-Fortschritt: 1\r\n\r\n",
    b"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n",
    b"HTTP/1.1 100 Continue\r\n\r\n",
    b"HTTP/1.1 199 Irgendwas\r\n\r\n",
]

UNSOLICITED = b"HTTP/1.1 200 OK\r\n\r\nextra"
UNSOLICITED_LINE = re.compile(
    r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Unsolicited response received on idle HTTP channel"
    r' starting with "HTTP/1.1 200 OK\\r\\n\\r\\nextra"; err=<nil>\n')


def connections(server):
    return [request.connection for request in server.requests]


def fill_header(size, line=1000):
    """Header fields of about size bytes in lines of about line bytes."""
    return tuple((f"X-Fuell-{n:05}", "a" * line) for n in range(size // (line + 15)))


# Steps of a scripted server (see tls_fixtures.scripted): each gets the
# connection after the request was read and says whether to go on serving it.

def answer_and_close(peer):
    """Answers 200 as if keeping the connection, and closes it at once."""
    peer.send_and_close(OK)
    return False


def reset_in_header(peer):
    peer.send(b"HTTP/1.1 200 OK\r\nContent-Ty")
    time.sleep(0.2)
    peer.reset()
    return False


def cut_in_header(peer):
    peer.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/pl")
    return False


HEADER_TOO_LARGE = ("the answer's header is too large for the HTTP library "
                    "(at most 102400 bytes a line, 307200 in all)")


def garbage(peer):
    # The connection stays open: the tool has to give up on its own.
    peer.send(b"garbage\r\n\r\n")
    return True


def endless(head, chunk):
    def step(peer):
        peer.send(head)
        peer.trickle(chunk)
        return False
    return step


class TransportTest(E2ETestCase):
    def peer_server(self, *script, **kwargs):
        server = PeerServer(scripted(*script), **kwargs)
        self.addCleanup(server.stop)
        return server

    def run_against(self, server, count, **kwargs):
        return self.run_tool(numbered(count), self.settings(url=server.url()), **kwargs)

    def cause(self, result, server):
        """The cause in a fatal report 'Post "<endpoint>": <cause>'."""
        prefix = f'Post "{server.url()}": '
        self.assertFatalStartsWith(result, prefix)
        return result.first_error_line[len("panic: ") + len(prefix):]

    def test_registrations_share_one_connection(self):
        server = self.peer_server(200, 200, 200)
        self.assertSucceeded(self.run_against(server, 3), b"200\n200\n200\n")
        self.assertEqual(bodies(server), expected_bodies(3))
        self.assertEqual(connections(server), [0, 0, 0])

    def test_idle_connection_closed_by_the_server(self):
        # The first answer does not say "Connection: close", the server closes anyway.
        server = self.peer_server(answer_and_close, 200, 200)
        self.assertSucceeded(self.run_against(server, 3), b"200\n200\n200\n")
        self.assertEqual(bodies(server), expected_bodies(3))
        self.assertEqual(connections(server), [0, 1, 1])

    def test_request_read_and_dropped_is_not_sent_again(self):
        # (case, script: requests beyond it are dropped unanswered, customers,
        # standard output, the connections of the requests received, a word of the cause)
        cases = [
            ("the first request on a new connection", (), 2, b"", [0], ""),
            ("a request on a reused connection", (200,), 3, b"200\n", [0, 0], "closed"),
        ]
        for case, script, count, stdout, on, word in cases:
            with self.subTest(case):
                server = self.peer_server(*script)
                result = self.run_against(server, count)
                self.assertEqual(result.stdout, stdout)
                self.assertIn(word, self.cause(result, server))
                self.assertEqual(bodies(server), expected_bodies(len(on)))
                self.assertEqual(connections(server), on)

    def test_interim_answers_are_skipped(self):
        # (case, the first answer's bytes, standard output, connections of the
        # two requests: one that switched protocols carries nothing more)
        cases = [
            ("five interim answers", b"".join(INTERIM) + OK, b"200\n200\n", [0, 0]),
            ("101 is a final answer",
             b"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: x\r\n\r\n",
             b"101\n200\n", [0, 1]),
        ]
        for case, raw, stdout, on in cases:
            with self.subTest(case):
                server = self.peer_server(Answer(raw=raw), 200)
                self.assertSucceeded(self.run_against(server, 2), stdout)
                self.assertEqual(bodies(server), expected_bodies(2))
                self.assertEqual(connections(server), on)

    def test_sixth_interim_answer_is_a_failure(self):
        raw = b"".join(INTERIM) + b"HTTP/1.1 102 Processing\r\n\r\n" + OK
        server = self.peer_server(Answer(raw=raw), 200)
        result = self.run_against(server, 2)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(self.cause(result, server), r"(?i)interim|1xx|informational")
        self.assertEqual(bodies(server), expected_bodies(1))

    def test_bytes_on_an_idle_connection_are_reported(self):
        # The stray bytes come in one write with the first answer, so they wait
        # in the connection before the second registration begins.
        server = self.peer_server(Answer(raw=Answer(200, body=b"ok").encode() + UNSOLICITED), 200)
        result = self.run_against(server, 2)
        self.assertEqual((result.returncode, result.stdout), (0, b"200\n200\n"), result.stderr_text)
        self.assertRegex(result.stderr_text, r"\A" + UNSOLICITED_LINE.pattern + r"\Z")
        self.assertEqual(bodies(server), expected_bodies(2))
        self.assertEqual(connections(server), [0, 1])

    def test_bytes_after_an_empty_or_chunked_body_do_no_harm(self):
        # The HTTP library drops bytes that follow an empty or chunked body
        # within the same read without showing them, so no line can name
        # them; the next registration still goes out and is answered.
        cases = [
            ("after an empty body", OK),
            ("after a chunked body", Answer(200, (("Transfer-Encoding", "chunked"),),
                                            b"2\r\nok\r\n0\r\n\r\n", content_length=False).encode()),
        ]
        for case, answer in cases:
            with self.subTest(case):
                server = self.peer_server(Answer(raw=answer + UNSOLICITED), 200)
                result = self.run_against(server, 2)
                self.assertEqual((result.returncode, result.stdout), (0, b"200\n200\n"),
                                 result.stderr_text)
                self.assertEqual(bodies(server), expected_bodies(2))

    def test_broken_answer_ends_the_run(self):
        # (case, what the server does with the second request, what the cause says)
        cases = [
            ("a reset in the middle of the header", reset_in_header,
             "reading the answer: connection reset by peer"),
            ("a header cut short", cut_in_header,
             "the server closed the connection in the middle of the answer's header"),
            ("a status line of garbage", garbage, REFUSED_STATUS_LINE),
        ]
        for case, step, cause in cases:
            with self.subTest(case):
                server = self.peer_server(200, step, 200)
                result = self.run_against(server, 3)
                self.assertEqual(result.stdout, b"200\n")
                self.assertEqual(self.cause(result, server), cause)
                self.assertEqual(bodies(server), expected_bodies(2))
                self.assertEqual(connections(server), [0, 0])

    def test_answer_header_size(self):
        # (case, header fields of the first answer, whether the answer is taken).
        # The HTTP library takes at most 300 KiB of header, and a line of at
        # most 100 KiB; beyond that the run ends with a cause that says so.
        cases = [
            ("250 KB in many lines", fill_header(250_000), True),
            ("1 MB in many lines", fill_header(1_000_000), False),
            ("200 KB in one line", (("X-Lang", "b" * 200_000),), False),
            ("over 10 MiB", fill_header(11 << 20, line=4000), False),
        ]
        for case, headers, taken in cases:
            with self.subTest(case):
                server = self.peer_server(Answer(200, headers), 201)
                result = self.run_against(server, 2)
                if taken:
                    self.assertSucceeded(result, b"200\n201\n")
                    self.assertEqual(bodies(server), expected_bodies(2))
                else:
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(self.cause(result, server), HEADER_TOO_LARGE)
                    self.assertEqual(bodies(server), expected_bodies(1))

    def test_answers_the_http_library_refuses_get_a_true_cause(self):
        # (case, the first answer, the cause, or the standard output where the
        # run goes on). libcurl 7.88 refuses all of these before the tool sees
        # them, so the cause names what it can be sure of; libcurl 8 hands over
        # the first two, and the tool reads them itself.
        refused_status = REFUSED_STATUS_LINE
        too_large = HEADER_TOO_LARGE
        cases = [
            ("a status of four digits", b"HTTP/1.1 2000 OK\r\n\r\n",
             by_version(refused_status, 'malformed HTTP status line "HTTP/1.1 2000 OK"')),
            ("a status below 100", b"HTTP/1.1 007 OK\r\n\r\n",
             by_version(refused_status, b"7\n200\n")),
            ("a status line of 200 KB", b"HTTP/1.1 200 " + b"x" * 200_000 + b"\r\n\r\n",
             too_large),
        ]
        for case, raw, outcome in cases:
            with self.subTest(case):
                server = self.peer_server(Answer(raw=raw), 200)
                result = self.run_against(server, 2)
                if isinstance(outcome, bytes):
                    self.assertSucceeded(result, outcome)
                    self.assertEqual(bodies(server), expected_bodies(2))
                else:
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(self.cause(result, server), outcome)
                    self.assertEqual(bodies(server), expected_bodies(1))

    def test_status_lines_in_any_case_and_spacing(self):
        # (status line of the first answer, standard output, None where the
        # malformed-status cause quotes the line, or REFUSED where the library
        # refuses it). The library takes every line that does not begin with
        # "HTTP/" (and a digit, in 7.88), written so, as 200, and libcurl 8 so
        # "HTTP/2" without one blank, three digits and a blank; the status
        # printed is the server's, or none. Where the libraries differ, each
        # row gives both.
        refused = REFUSED_STATUS_LINE
        cases = [
            ("http/1.1 500 Internal Server Error", b"500\n"),
            ("Http/1.1 201 Created", b"201\n"),
            ("hTtP/1.0 404 Not Found", b"404\n"),
            ("http/1.1\t503 x", b"503\n"),
            ("HTTP/1.1  202 Accepted", by_version(b"202\n", refused)),
            ("HTTP/1.1 \t203 x", by_version(b"203\n", refused)),
            ("HTTP/1.1\t204 x", by_version(refused, b"204\n")),
            ("HTTP/1.1 200\tOK", b"200\n"),
            ("HTTP/1.1 205", b"205\n"),
            ("HTTP/1.0 200 OK", b"200\n"),
            ("HTTP/2 007", b"7\n"),
            ("http/1.1 abc", None),
            ("http/1.1", None),
            ("http/1.1 2000 x", None),
            ("http/1.1 20 x", None),
            ("http/1.1 204 No Content", None),
            ("http/1.1 100 Continue", None),
            ("HTTP/1.1 200x", None),
            ("HTTP/2 2000", None),
            ("HTTP/2  201 x", b"201\n"),
            ("HTTP/2 201 x", by_version(b"201\n", refused)),
        ]
        for line, stdout in cases:
            with self.subTest(line):
                raw = line.encode("latin-1") + b"\r\nContent-Length: 0\r\n\r\n"
                server = self.peer_server(Answer(raw=raw), 200)
                result = self.run_against(server, 2)
                if stdout is refused:
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(self.cause(result, server), refused)
                    self.assertEqual(bodies(server), expected_bodies(1))
                elif stdout is None:
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(self.cause(result, server),
                                     f"malformed HTTP status line {json.dumps(line)}")
                    self.assertEqual(bodies(server), expected_bodies(1))
                else:
                    self.assertSucceeded(result, stdout + b"200\n")
                    self.assertEqual(bodies(server), expected_bodies(2))

    def test_redirects_with_status_lines_in_any_case(self):
        # An odd spacing that each library takes: libcurl 8 refuses two blanks.
        odd_spacing = by_version("HTTP/1.1  307 x", "HTTP/1.1\t307 x")
        for line in ("http/1.1 302 Found", "Http/1.1 303 See Other", odd_spacing):
            with self.subTest(line):
                raw = (line + "\r\nLocation: /weiter\r\nContent-Length: 0\r\n\r\n").encode()
                server = self.peer_server(Answer(raw=raw), 201)
                self.assertSucceeded(self.run_against(server, 1), b"201\n")
                self.assertEqual([r.target for r in server.requests], [ENDPOINT, "/weiter"])

    def test_transfer_encoding_wins_over_content_length(self):
        # A chunked body that also announces a length: where the chunks end is
        # where the answer ends, so nothing is stray.
        answer = Answer(200, (("Content-Length", "1"), ("Transfer-Encoding", "chunked")),
                        b"2\r\nok\r\n0\r\n\r\n")
        server = self.peer_server(answer, answer, 200)
        self.assertSucceeded(self.run_against(server, 3), b"200\n200\n200\n")
        self.assertEqual(bodies(server), expected_bodies(3))

    def test_final_answer_body_is_not_decoded(self):
        broken = Answer(200, (("Content-Encoding", "gzip"),), b"\x1f\x8b\x08\x00kein gzip")
        server = self.peer_server(broken, 200)
        self.assertSucceeded(self.run_against(server, 2), b"200\n200\n")
        self.assertEqual(bodies(server), expected_bodies(2))

    def test_long_or_endless_body_does_not_hold_up_the_run(self):
        # The first answer's body keeps coming until the tool goes away, or for
        # longer than a run may take.
        cases = [
            ("a long body sent slowly",
             b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", b"x" * 1000),
            ("no length, never closed", b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n",
             b"<p>weiter</p>\n" * 64),
            ("endless chunks", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
             b"3e8\r\n" + b"y" * 1000 + b"\r\n"),
        ]
        for case, head, chunk in cases:
            with self.subTest(case):
                server = self.peer_server(endless(head, chunk), 200)
                self.assertSucceeded(self.run_against(server, 2), b"200\n200\n")
                self.assertEqual(bodies(server), expected_bodies(2))
                self.assertEqual(connections(server), [0, 1])


if __name__ == "__main__":
    harness.main()
