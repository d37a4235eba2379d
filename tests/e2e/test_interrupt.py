"""An interrupted run: the registration in flight finishes and keeps its line,
then the run ends with the fatal report; a second signal ends it at once."""

import signal
import subprocess
import threading
import time
import unittest

from harness import Answer, E2ETestCase, binary, customers, tool_environment

WAIT = 10  # seconds for the tool to get somewhere


class InterruptTest(E2ETestCase):
    def start_held(self):
        """A run of two customers whose first registration waits for `release`."""
        release = threading.Event()
        self.addCleanup(release.set)
        server = self.serve(Answer(200, hold=release), 200)
        workdir = self.workdir(customers({"vorname": "Anna"}, {"vorname": "Jörg"}))
        process = subprocess.Popen(
            [binary()], cwd=workdir, env=tool_environment(self.settings(server)),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + WAIT
        while not server.requests and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(server.requests), 1, "the first registration never arrived")
        return server, process, release

    def test_first_signal_finishes_the_registration_in_flight(self):
        for signum, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT"),
                             (signal.SIGHUP, "SIGHUP")):
            with self.subTest(name):
                server, process, release = self.start_held()
                process.send_signal(signum)
                time.sleep(0.2)
                release.set()
                stdout, stderr = process.communicate(timeout=WAIT)
                self.assertEqual(process.returncode, 2, stderr)
                self.assertEqual(stdout, b"200\n")
                self.assertTrue(stderr.decode().startswith(f"panic: interrupted by {name}\n\nmain\n"),
                                stderr)
                self.assertEqual(len(server.requests), 1, "the next customer was sent")

    def test_second_signal_ends_the_run_at_once(self):
        server, process, release = self.start_held()
        process.send_signal(signal.SIGINT)
        time.sleep(0.2)
        process.send_signal(signal.SIGINT)
        stdout, _ = process.communicate(timeout=WAIT)
        self.assertEqual(process.returncode, -signal.SIGINT)
        self.assertEqual(stdout, b"")
        self.assertEqual(len(server.requests), 1)


if __name__ == "__main__":
    unittest.main()
