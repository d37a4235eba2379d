"""Runs of the Windows build (anmelden.exe under wine, through ANMELDEN_EMULATOR)
against the stand-in service and loopback servers: the same standard output,
byte for byte, the same error texts and exit statuses as the Linux build.

By hand, after a cross build into build-windows:

    ANMELDEN_BINARY=build-windows/anmelden.exe ANMELDEN_EMULATOR=cmake/wine-run \\
        python3 tests/e2e/windows_build.py

Under wine, Schannel checks a server's certificate only against a CA file
named in SSL_CERT_FILE, and matches no IP address in a certificate: the https
runs use that file and the name localhost. Wine hands a SIGINT to the program
as Ctrl+C.
"""
# ctest: slow 15

import fcntl
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time

import harness
from harness import (ENDPOINT, REPO, Answer, E2ETestCase, basic, closed_port, command,
                     customers, redirect, request_bytes, run_tool, tool_environment)
from proxies import HttpProxy
from test_registration_service import EXAMPLE_ROWS, PASSWORD, USER, Service
from tls_fixtures import PeerServer, make_pki, scripted, server_context

AUTHORIZATION = basic(E2ETestCase.USER, E2ETestCase.PASSWORD)
UMLAUTS = customers({"vorname": "Jörg", "nachname": "Müller & Söhne"}, {"vorname": "K2"},
                    {"vorname": "K3"})
UMLAUT_BODIES = [b"kuname=M%C3%BCller+%26+S%C3%B6hne&kuvorna=J%C3%B6rg", b"kuvorna=K2",
                 b"kuvorna=K3"]
# What the second Ctrl+C leaves: the status STATUS_CONTROL_C_EXIT, of which
# wine passes on the low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF
WAIT = 10  # seconds for the tool to get somewhere
UNSOLICITED_LINE = (
    r"\A\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Unsolicited response received on idle HTTP channel"
    r' starting with "HTTP/1.1 200 OK\\r\\n\\r\\nextra"; err=<nil>\n\Z')


def unread(fd):
    """How many bytes wait in the pipe of fd."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def numbered(count):
    return customers(*({"vorname": f"K{n}"} for n in range(1, count + 1)))


class WindowsBuildTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="anmelden-windows-")
        cls.pki = make_pki(cls.directory)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def test_example_customers_with_the_stand_in_service(self):
        service = Service(self.directory)
        self.addCleanup(service.stop)
        self.assertIsNotNone(service.port, "the service did not start")
        content = (REPO / "examples" / "config.json").read_bytes()
        result = self.run_tool(content, self.settings(url=service.url(), user=USER,
                                                      password=PASSWORD))
        self.assertSucceeded(result, b"200\n200\n200\n")
        self.assertEqual([fields for _, fields in service.rows()], EXAMPLE_ROWS)

    def test_statuses_and_requests_byte_for_byte(self):
        server, result = self.register(UMLAUTS, 200, 403, 200)
        self.assertSucceeded(result, b"200\n403\n200\n")
        self.assertEqual(server.requests[0].raw, request_bytes(
            "POST", ENDPOINT, f"127.0.0.1:{server.port}", body=UMLAUT_BODIES[0],
            authorization=AUTHORIZATION))
        self.assertEqual([r.body for r in server.requests], UMLAUT_BODIES)
        self.assertEqual([r.connection for r in server.requests], [0, 0, 0])

    def test_redirect(self):
        server = self.serve()
        server.script = [redirect(302, server.url("/weiter?nr=2")), 201]
        result = self.run_tool(numbered(1), self.settings(server))
        self.assertSucceeded(result, b"201\n")
        self.assertEqual(server.requests[1].raw, request_bytes(
            "GET", "/weiter?nr=2", f"127.0.0.1:{server.port}", authorization=AUTHORIZATION,
            referer=server.url()))

    def test_failures_end_the_run_with_the_report(self):
        port = closed_port()
        refused = f"http://127.0.0.1:{port}{ENDPOINT}"
        # (case, config.json content or None for none, an endpoint or None for a
        # server answering 200, the error text)
        cases = [
            ("no config.json", None, None, "open config.json: no such file or directory"),
            ("a broken config.json", b'{"kunden": [{"vorname": "A"},]}', None,
             "invalid character ']' looking for beginning of value"),
            ("a type error", customers({"vorname": "A"}, {"plz": 1067}), None,
             "json: cannot unmarshal number into field kunden.plz of type string"),
            ("a refused connection", numbered(2), refused,
             f'Post "{refused}": connect to 127.0.0.1 port {port}: connection refused'),
        ]
        for case, content, url, text in cases:
            with self.subTest(case):
                server = self.serve(200, 200)
                result = self.run_tool(content, self.settings(server, url=url))
                self.assertEqual(result.stdout, b"")
                self.assertFatal(result, text)
                self.assertEqual(server.requests, [])

    def test_config_json_that_is_a_directory(self):
        workdir = self.workdir()
        (workdir / "config.json").mkdir()
        self.assertFatal(run_tool(workdir), "read config.json: is a directory")

    def test_https_with_the_test_ca(self):
        server = PeerServer(scripted(200, 201), tls=server_context(self.pki.server))
        self.addCleanup(server.stop)
        url = server.url(host="localhost")
        result = self.run_tool(numbered(2), self.trusting(url))
        self.assertSucceeded(result, b"200\n201\n")
        self.assertEqual(server.requests[0].raw, request_bytes(
            "POST", ENDPOINT, f"localhost:{server.port}", body=b"kuvorna=K1",
            authorization=AUTHORIZATION))
        self.assertEqual(server.hellos[0].server_name, "localhost")

    def test_certificate_that_is_not_trusted(self):
        # (case, server certificate)
        cases = [
            ("signed by an unknown CA", self.pki.untrusted),
            ("made for another host name", self.pki.other_name),
        ]
        for case, cert in cases:
            with self.subTest(case):
                server = PeerServer(scripted(200), tls=server_context(cert))
                self.addCleanup(server.stop)
                url = server.url(host="localhost")
                result = self.run_tool(numbered(2), self.trusting(url))
                self.assertEqual(result.stdout, b"")
                self.assertFatalStartsWith(result, f'Post "{url}": ')
                self.assertEqual(server.requests, [])

    def test_http_proxy_and_a_name_outside_ascii(self):
        proxy = HttpProxy(200)
        self.addCleanup(proxy.stop)
        url = "http://bücher.example/adduser.php?x=1"
        result = self.run_tool(numbered(1), dict(self.settings(url=url),
                                                 HTTP_PROXY=proxy.url()))
        self.assertSucceeded(result, b"200\n")
        self.assertEqual([r.raw for r in proxy.requests], [request_bytes(
            "POST", "http://xn--bcher-kva.example/adduser.php?x=1", "xn--bcher-kva.example",
            body=b"kuvorna=K1", authorization=AUTHORIZATION)])

    def test_a_proxy_connection_is_kept_only_where_the_proxy_says_so(self):
        keep_alive = Answer(200, (("Connection", "keep-alive"),))
        for answer, on in [(Answer(200), [0, 1, 2]), (keep_alive, [0, 0, 0])]:
            with self.subTest(answer.headers):
                proxy = HttpProxy(answer, answer, answer)
                self.addCleanup(proxy.stop)
                result = self.run_tool(numbered(3), dict(
                    self.settings(url="http://registration.test/adduser.php"),
                    HTTP_PROXY=proxy.url()))
                self.assertSucceeded(result, b"200\n200\n200\n")
                self.assertEqual([r.connection for r in proxy.requests], on)

    def test_bytes_on_an_idle_connection_are_reported(self):
        server = self.serve(Answer(raw=Answer(200, body=b"ok").encode()
                                   + b"HTTP/1.1 200 OK\r\n\r\nextra"), 200)
        result = self.run_tool(numbered(2), self.settings(server))
        self.assertEqual((result.returncode, result.stdout), (0, b"200\n200\n"), result.stderr_text)
        self.assertRegex(result.stderr_text, UNSOLICITED_LINE)
        self.assertEqual([r.connection for r in server.requests], [0, 1])

    def test_ctrl_c(self):
        # (case, Ctrl+C given how often, exit status, standard output, report)
        cases = [
            ("once: the registration in flight finishes", 1, 2, b"200\n",
             b"panic: interrupted by SIGINT\n\nmain after customer 1 of 2\n"),
            ("twice: the run ends at once", 2, CONTROL_C_EXIT, b"", b""),
        ]
        for case, times, status, stdout, stderr in cases:
            with self.subTest(case):
                release = threading.Event()
                self.addCleanup(release.set)
                server = self.serve(Answer(200, hold=release), 200)
                workdir = self.workdir(numbered(2))
                process = subprocess.Popen(
                    command(), cwd=workdir, env=tool_environment(self.settings(server)),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(process.kill)
                deadline = time.monotonic() + WAIT
                while not server.requests and time.monotonic() < deadline:
                    time.sleep(0.01)
                for _ in range(times):
                    process.send_signal(signal.SIGINT)
                    time.sleep(0.5)
                release.set()
                out, err = process.communicate(timeout=WAIT)
                self.assertEqual((process.returncode, out, err), (status, stdout, stderr))
                self.assertEqual(len(server.requests), 1, "the next customer was sent")

    def test_ctrl_c_while_the_load_waits(self):
        # config.json is a FIFO whose writer has sent part of the document and
        # waits. Wine cannot cancel the read the tool waits in, so one Ctrl+C
        # ends the load at the next bytes, before the call after them.
        # (case, Ctrl+C given how often, exit status, report)
        cases = [
            ("once: the load ends at the next bytes", 1, 2,
             b"panic: interrupted by SIGINT\n\nanmelden::LoadConfig\nmain\n"),
            ("twice: the run ends at once", 2, CONTROL_C_EXIT, b""),
        ]
        for case, times, status, stderr in cases:
            with self.subTest(case):
                server = self.serve(200)
                workdir = self.workdir()
                fifo = workdir / "config.json"
                os.mkfifo(fifo)
                writer = os.open(fifo, os.O_RDWR)  # open at once, without a reader
                self.addCleanup(os.close, writer)
                os.write(writer, b'{"kunden": [{"vorname": "Anna"}')
                process = subprocess.Popen(
                    command(), cwd=workdir, env=tool_environment(self.settings(server)),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(process.kill)
                deadline = time.monotonic() + WAIT
                while unread(writer) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual(unread(writer), 0, "the tool never read config.json")
                time.sleep(0.5)  # into the next read
                for _ in range(times):
                    process.send_signal(signal.SIGINT)
                    time.sleep(0.5)
                os.write(writer, b', {"vorname": "Jan"}')
                out, err = process.communicate(timeout=WAIT)
                self.assertEqual((process.returncode, out, err), (status, b"", stderr))
                self.assertEqual(server.requests, [])

    def trusting(self, url):
        env = self.settings(url=url)
        env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
        return env


if __name__ == "__main__":
    harness.main()
