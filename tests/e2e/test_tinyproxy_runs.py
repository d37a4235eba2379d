"""Long runs through Debian's tinyproxy over http against the local registration service.

tinyproxy serves one request per client connection: it asks the service to close
(`Connection: close`), relays the answer without any Connection field, and closes the
client's connection right after it. Each run must still register every customer exactly
once, on a fresh connection per request, however the close and the next request meet.

By hand:

    ANMELDEN_BINARY=build/anmelden python3 tests/e2e/test_tinyproxy_runs.py
"""
# ctest: slow 45

import shutil
import tempfile

import harness
from harness import E2ETestCase, run_tool
from proxies import Tinyproxy
from test_registration_service import PASSWORD, USER, Service

TARGET = "LOCALHOST"  # proxied, unlike "localhost"; resolves to loopback all the same
CUSTOMERS = 2000
RUNS = 3
RUN_TIMEOUT = 150  # seconds for one run of 2,000 customers (about 10 alone; more on a busy machine)


def named(count, run):
    """count customers whose names tell the run and their place in it."""
    return {"kunden": [{"vorname": f"R{run}", "nachname": f"K{n}"} for n in range(1, count + 1)]}


def first_difference(rows, expected):
    """Where the stored rows first part from the expected ones, in a line: a diff of
    thousands of rows would take minutes to make."""
    for number, (row, wanted) in enumerate(zip(rows, expected), start=1):
        if row != wanted:
            return f"row {number} is {row!r}, not {wanted!r}"
    return f"{len(rows)} rows, not {len(expected)}"


class TinyproxyRunTest(E2ETestCase):
    def test_every_customer_registered_once_in_each_run(self):
        directory = tempfile.mkdtemp(prefix="anmelden-service-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        service = Service(directory, quiet=True)
        self.addCleanup(service.stop)
        self.assertIsNotNone(service.port, "the service did not start")
        proxy = Tinyproxy(lifetime=RUNS * RUN_TIMEOUT + 30)
        self.addCleanup(proxy.stop)
        env = {"ANMELDEN_URL": service.url().replace("127.0.0.1", TARGET),
               "ANMELDEN_USER": USER, "ANMELDEN_PASSWORD": PASSWORD,
               "HTTP_PROXY": proxy.url()}
        expected = []
        for run in range(1, RUNS + 1):
            result = run_tool(self.workdir(named(CUSTOMERS, run)), env, timeout=RUN_TIMEOUT)
            # Compared in short: a failed run's output would fill pages.
            lines = result.stdout.split(b"\n")
            self.assertEqual((result.returncode, result.stderr_text, len(lines) - 1, set(lines)),
                             (0, "", CUSTOMERS, {b"200", b""}), f"run {run}")
            expected += [f'kuvorna="R{run}" kuname="K{n}"' for n in range(1, CUSTOMERS + 1)]
            rows = [fields for _, fields in service.rows()]
            self.assertTrue(rows == expected, f"after run {run}: {first_difference(rows, expected)}")


if __name__ == "__main__":
    harness.main()
