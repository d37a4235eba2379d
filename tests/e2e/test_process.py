"""A process started badly: closed standard descriptors, a standard output that
nobody reads, too little memory, too few descriptors. Each run still ends with
its own report, never with one written into a connection or with the library's
text."""

import fcntl
import os
import pathlib
import re
import signal
import subprocess
import termios
import threading
import time
import unittest

import harness
import libcurl
from harness import (Answer, E2ETestCase, LoopbackServer, binary, customers, free_port,
                     numbered, tool_environment)

WAIT = 10  # seconds for the tool to get somewhere

# The stand-in server's answer that fails the run: a redirect without a place.
NO_LOCATION = Answer(302)


def sanitized():
    """Whether the tool was built with AddressSanitizer, which reserves far more
    address space than any limit the memory case may set."""
    return b"__asan_init" in pathlib.Path(binary()).read_bytes()


class AnswerThenListen:
    """A connection handler that answers requests from a script, then keeps whatever
    else the tool sends on that connection until it closes."""

    def __init__(self, *answers):
        self.answers = answers
        self.requests = []
        self.after = []  # the bytes after the last answer, for each connection
        self.done = threading.Event()

    def __call__(self, conn):
        try:
            while len(self.requests) < len(self.answers):
                request = conn.read_request()
                if request is None:
                    break
                self.requests.append(request)
                conn.send(self.answers[len(self.requests) - 1].encode())
            data = conn.pending
            conn.sock.settimeout(WAIT)
            while chunk := conn.sock.recv(65536):
                data += chunk
            self.after.append(data)
        finally:
            self.done.set()


class ClosedDescriptorsTest(E2ETestCase):
    def test_nothing_meant_for_the_console_reaches_the_connection(self):
        # (the shell's redirections: the descriptors the tool finds closed at start,
        # the answers, the exit status). With 0-2 closed, the library's two of its
        # own would take 0 and 1 and the connection 2, that of the fatal report.
        cases = [
            ("<&- >&- 2>&-", (NO_LOCATION,), 2),
            (">&-", (Answer(200), Answer(200)), 0),
        ]
        for closed, answers, status in cases:
            with self.subTest(closed=closed):
                handler = AnswerThenListen(*answers)
                server = LoopbackServer(handler)
                self.addCleanup(server.stop)
                url = f"http://{server.authority()}/adduser.php"
                workdir = self.workdir(numbered(len(answers)))
                completed = subprocess.run(
                    ["/bin/sh", "-c", f'exec "$0" {closed}', binary()], cwd=workdir,
                    env=tool_environment(self.settings(url=url)), stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT, check=False)
                self.assertEqual((completed.returncode, completed.stderr), (status, b""))
                self.assertEqual(len(handler.requests), len(answers))
                self.assertTrue(handler.done.wait(WAIT), "the connection was never closed")
                self.assertEqual(handler.after, [b""], "the tool wrote more into the connection")


def pipe_bytes(fd):
    """How many bytes wait unread in the pipe whose end fd is."""
    count = bytearray(4)
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return int.from_bytes(count, "little")


class UnreadOutputTest(E2ETestCase):
    def test_first_signal_ends_a_status_line_that_waits(self):
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        try:
            writer_closed = False
            # A few pages, so that a few thousand lines fill it.
            capacity = fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 16384)
            count = capacity // len(b"200\n") + 200
            server = self.serve(*[200] * count)
            workdir = self.workdir(numbered(count))
            process = subprocess.Popen(
                [binary()], cwd=workdir, env=tool_environment(self.settings(server)),
                stdin=subprocess.DEVNULL, stdout=writer, stderr=subprocess.PIPE)
            self.addCleanup(process.kill)
            os.close(writer)
            writer_closed = True
            # Nearly full, and for a second neither the pipe nor the registrations
            # have moved: the tool waits with a line.
            deadline = time.monotonic() + WAIT
            seen = None
            while time.monotonic() < deadline:
                now = (pipe_bytes(reader), len(server.requests))
                if now == seen and now[0] >= capacity // 2:
                    break
                seen = now
                time.sleep(1)
            else:
                self.fail(f"the pipe never filled ({seen[0]} bytes, {seen[1]} requests)")
            process.send_signal(signal.SIGTERM)
            _, stderr = process.communicate(timeout=WAIT)
        finally:
            if not writer_closed:
                os.close(writer)
        self.assertEqual(process.returncode, 2, stderr)
        output = b""
        while chunk := os.read(reader, 65536):
            output += chunk
        lines = output.split(b"\n")
        self.assertEqual(lines[-1], b"", "a line was written in part")
        # Every registration has its line but the one whose line waited.
        self.assertEqual(lines[:-1], [b"200"] * (len(server.requests) - 1))
        self.assertLess(len(server.requests), count)
        # The registration whose line was cut short is one the run finished.
        self.assertEqual(stderr.decode(), "panic: interrupted by SIGTERM\n\n"
                         f"main after customer {len(server.requests)} of {count}\n")


class OutOfMemoryTest(E2ETestCase):
    # A customer whose form is three times its size: every byte is escaped.
    BIG = "!" * (10 * 1024 * 1024)

    def peak_before_the_big_form(self, workdir, settings):
        """The tool's peak address space once the list is loaded and the first
        registration is on its way, in bytes."""
        release = threading.Event()
        self.addCleanup(release.set)
        server = self.serve(Answer(200, hold=release), 200, 200)
        process = subprocess.Popen(
            [binary()], cwd=workdir, env=tool_environment(self.settings(server)),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + WAIT
        while not server.requests and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(server.requests), 1, "the first registration never arrived")
        status = pathlib.Path(f"/proc/{process.pid}/status").read_text()
        peak = int(re.search(r"VmPeak:\s+(\d+) kB", status)[1]) * 1024
        process.kill()
        process.wait(WAIT)
        return peak

    @unittest.skipIf(sanitized(), "the sanitizer reserves address space beyond any limit")
    def test_running_out_after_the_load_ends_with_the_report(self):
        workdir = self.workdir(customers({"vorname": "Anna"}, {"vorname": self.BIG},
                                         {"vorname": "Jörg"}))
        peak = self.peak_before_the_big_form(workdir, {})
        # Room for the run so far, not for the 30 MB form.
        limit = peak + 12 * 1024 * 1024
        server = self.serve(200, 200, 200)
        completed = subprocess.run(
            ["prlimit", f"--as={limit}:{limit}", "--", binary()], cwd=workdir,
            env=tool_environment(self.settings(server)), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT, check=False)
        self.assertEqual(completed.returncode, 2, completed.stderr)
        self.assertEqual(completed.stderr.decode(),
                         "panic: out of memory\n\nanmelden::Summit customer 2 of 3\n"
                         "main after customer 1 of 3\n")
        self.assertEqual(completed.stdout, b"200\n")
        self.assertEqual(len(server.requests), 1)


class OutOfDescriptorsTest(E2ETestCase):
    # The sanitizers' runtime opens a pipe of its own to check a pointer's
    # type, and reports a fault of its own where no descriptor is left.
    @unittest.skipIf(sanitized(), "the sanitizer's runtime needs descriptors of its own")
    def test_the_system_error_is_the_cause(self):
        # The three standard descriptors, then the list opens (and is closed
        # again), and so do the library's own to wake its wait, but not the
        # socket. (A limit that bites at the open of the list stops the loader
        # before it; that case is LoadConfigTest's.)
        limit = 3 + max(1, libcurl.wake_descriptors())
        server = self.serve(200)
        proxy_port = free_port()  # never reached: its socket is not opened either
        # (case, settings, the first line of the report)
        cases = [
            ("direct", self.settings(server),
             f'panic: Post "{server.url()}": connect to 127.0.0.1 port {server.port}: '
             "too many open files"),
            ("through a proxy",
             {**self.settings(url="http://registration.example/adduser.php"),
              "HTTP_PROXY": f"http://127.0.0.1:{proxy_port}"},
             'panic: Post "http://registration.example/adduser.php": '
             f'proxy "http://127.0.0.1:{proxy_port}": connect: too many open files'),
        ]
        for case, settings, first_line in cases:
            with self.subTest(case):
                completed = subprocess.run(
                    ["prlimit", f"--nofile={limit}:{limit}", "--", binary()],
                    cwd=self.workdir(customers({"vorname": "Anna"})),
                    env=tool_environment(settings), stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT, check=False)
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertEqual(completed.stderr.decode().split("\n")[0], first_line)
        self.assertEqual(server.requests, [])


if __name__ == "__main__":
    harness.main()
