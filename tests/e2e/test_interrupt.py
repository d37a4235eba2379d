"""An interrupted run: the registration in flight finishes and keeps its line,
then the run ends with the fatal report; a second signal ends it at once. A
load that waits for its file ends at the first signal, as nothing was sent."""

import os
import pathlib
import signal
import subprocess
import threading
import time

import harness
from harness import Answer, E2ETestCase, binary, customers, tool_environment

WAIT = 10  # seconds for the tool to get somewhere


# Parts of what /proc/<pid>/wchan names while a process waits in the open of
# a FIFO without writer ("wait_for_partner") or in the read of an empty pipe
# ("pipe_read", "anon_pipe_read", "pipe_wait"); the names differ between
# kernel versions.
PIPE_WAITS = {"open": ("partner", "fifo"), "read": ("read", "pipe_wait")}


def wait_in_pipe(pid, call):
    """Returns once the process waits in call ("open" or "read") on a pipe; where
    the system does not say what a process waits in, after half a second."""
    wchan = pathlib.Path(f"/proc/{pid}/wchan")
    started = time.monotonic()
    while time.monotonic() < started + WAIT:
        try:
            waiting_in = wchan.read_text()
        except OSError:
            waiting_in = "0"
        if any(part in waiting_in for part in PIPE_WAITS[call]):
            return
        if waiting_in == "0" and time.monotonic() > started + 0.5:
            return
        time.sleep(0.01)
    raise AssertionError(f"the tool never waited in the {call} (wchan {waiting_in!r})")


class InterruptTest(E2ETestCase):
    def start_held(self, before=0, count=2):
        """A run of `count` customers whose registration after the first `before`
        waits for `release`."""
        release = threading.Event()
        self.addCleanup(release.set)
        server = self.serve(*[200] * before, Answer(200, hold=release),
                            *[200] * (count - before - 1))
        workdir = self.workdir(customers(*({"vorname": f"Anna {i}"} for i in range(count - 1)),
                                         {"vorname": "Jörg"}))
        process = subprocess.Popen(
            [binary()], cwd=workdir, env=tool_environment(self.settings(server)),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + WAIT
        while len(server.requests) <= before and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(server.requests), before + 1, "the held registration never arrived")
        return server, process, release

    def test_first_signal_finishes_the_registration_in_flight(self):
        for signum, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT"),
                             (signal.SIGHUP, "SIGHUP")):
            with self.subTest(name):
                # The fourth of seven customers is in flight when the signal
                # comes: the trace counts it among those finished.
                server, process, release = self.start_held(before=3, count=7)
                process.send_signal(signum)
                time.sleep(0.2)
                release.set()
                stdout, stderr = process.communicate(timeout=WAIT)
                self.assertEqual(process.returncode, 2, stderr)
                self.assertEqual(stdout, b"200\n" * 4)
                self.assertEqual(stderr.decode(),
                                 f"panic: interrupted by {name}\n\nmain after customer 4 of 7\n")
                self.assertEqual(len(server.requests), 4, "the next customer was sent")

    def test_first_signal_then_the_registration_in_flight_fails(self):
        # The second of three customers is in flight when SIGTERM comes, and
        # the server then closes its connection without an answer: the report
        # is that failure's, and its trace tells of the signal.
        release = threading.Event()
        self.addCleanup(release.set)

        def hang_up_when_released(_conn):
            release.wait(WAIT)
            return False

        requests = []
        server = harness.LoopbackServer(lambda conn: server.answer_requests(
            conn, [Answer(200), hang_up_when_released, Answer(200)], requests))
        self.addCleanup(server.stop)
        process = subprocess.Popen(
            [binary()], cwd=self.workdir(harness.numbered(3)),
            env=tool_environment(self.settings(url=f"http://{server.authority()}{harness.ENDPOINT}")),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + WAIT
        while len(requests) < 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        time.sleep(0.2)
        release.set()
        stdout, stderr = process.communicate(timeout=WAIT)
        self.assertEqual(process.returncode, 2, stderr)
        self.assertEqual(stdout, b"200\n")
        first_line, trace = stderr.decode().split("\n\n", 1)
        self.assertTrue(first_line.endswith(
            ": the server closed the connection before answering; the request had been sent, "
            "so it is not sent again"), first_line)
        self.assertEqual(trace, "anmelden::Summit customer 2 of 3, interrupted by SIGTERM while "
                                "it was being registered\nmain after customer 1 of 3\n")
        self.assertEqual(len(requests), 2, "the next customer was sent")

    def test_second_signal_ends_the_run_at_once(self):
        server, process, release = self.start_held()
        process.send_signal(signal.SIGINT)
        time.sleep(0.2)
        process.send_signal(signal.SIGINT)
        stdout, _ = process.communicate(timeout=WAIT)
        self.assertEqual(process.returncode, -signal.SIGINT)
        self.assertEqual(stdout, b"")
        self.assertEqual(len(server.requests), 1)


    def test_first_signal_ends_a_load_that_waits_for_its_file(self):
        # config.json is a FIFO: the open waits for a writer, the read for the
        # rest of the document.
        cases = [("open", signal.SIGTERM, "SIGTERM"), ("read", signal.SIGINT, "SIGINT"),
                 ("open", signal.SIGHUP, "SIGHUP")]
        for waiting_in, signum, name in cases:
            with self.subTest(waiting_in=waiting_in, signal=name):
                server = self.serve(200)
                workdir = self.workdir()
                fifo = workdir / "config.json"
                os.mkfifo(fifo)
                process = subprocess.Popen(
                    [binary()], cwd=workdir, env=tool_environment(self.settings(server)),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(process.kill)
                wait_in_pipe(process.pid, "open")
                if waiting_in == "read":
                    writer = os.open(fifo, os.O_WRONLY)
                    self.addCleanup(os.close, writer)
                    os.write(writer, b'{"kunden": [{"vorname": "Anna"}')
                    wait_in_pipe(process.pid, "read")
                process.send_signal(signum)
                stdout, stderr = process.communicate(timeout=WAIT)
                self.assertEqual(process.returncode, 2, stderr)
                self.assertEqual(stdout, b"")
                self.assertEqual(stderr.decode(),
                                 f"panic: interrupted by {name}\n\nanmelden::LoadConfig\nmain\n")
                self.assertEqual(server.requests, [])


if __name__ == "__main__":
    harness.main()
