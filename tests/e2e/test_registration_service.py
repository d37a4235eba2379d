"""The local registration service in tools/, alone and with the tool registering the
example customer list against it."""

import http.client
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile

import harness
from harness import ENDPOINT, REPO, E2ETestCase, basic, customers, run_tool

SERVICE = REPO / "tools" / "registration_service.py"
USER = "dienst"
PASSWORD = "Pass wort:ß"
START_TIMEOUT = 10

EXAMPLE_ROWS = [
    'kuvorna="Jürgen" kuname="Müller & Söhne" kustras="Königstraße 12" kuplz="01067" '
    'kuort="Dresden" kutel="+49 351 4401234" kugebdat="03.05.1961" kusex="m"',
    'kuvorna="Anna-Lena" kuname="Weiß" kustras="Am Mühlbach 3" kuplz="80331" '
    'kuort="München" kugebdat="1.1.1990" kusex="w"',
    'kuvorna="Özlem" kuname="Çelik" kuplz="50667" kuort="Köln" kutel="0221 987654"',
]
ROW = re.compile(r"(\d+) (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00) ?(.*)")


class Service:
    """The service as a child process on a port the system picks. quiet: its request log
    (a line per request on standard error) is dropped, for runs too long for a pipe;
    options: more of its command line."""

    def __init__(self, directory, password_env="SERVICE_PASSWORD", quiet=False, options=()):
        self.db = os.path.join(directory, "registrations.sqlite3")
        env = dict(os.environ, SERVICE_PASSWORD=PASSWORD)
        self.process = subprocess.Popen(
            [sys.executable, str(SERVICE), "--port", "0", "--db", self.db, "--user", USER,
             "--password-env", password_env, *options],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL if quiet else subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], START_TIMEOUT)
        line = self.process.stdout.readline() if ready else b""
        self.port = int(line) if line.strip().isdigit() else None

    def url(self, target=ENDPOINT):
        return f"http://127.0.0.1:{self.port}{target}"

    def stop(self):
        """Ends the service; returns its exit status, standard output and standard error."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            out, err = self.process.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate(timeout=5)
        return self.process.returncode, out, err

    def rows(self):
        """The stored registrations as listed: (number, fields) each."""
        listed = subprocess.run([sys.executable, str(SERVICE), "list", "--db", self.db],
                                capture_output=True, timeout=10, check=True)
        rows = []
        for line in listed.stdout.decode("utf-8").splitlines():
            match = ROW.fullmatch(line)
            if match is None:
                raise AssertionError(f"unexpected list line {line!r}")
            rows.append((int(match[1]), match[3]))
        return rows


class RegistrationServiceTest(E2ETestCase):
    def start(self, **kwargs):
        directory = tempfile.mkdtemp(prefix="anmelden-service-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        service = Service(directory, **kwargs)
        self.addCleanup(service.stop)
        if service.port is None and "password_env" not in kwargs:
            self.fail(f"the service did not start: {service.stop()}")
        return service

    def test_registers_the_example_customers(self):
        service = self.start()
        workdir = self.workdir((REPO / "examples" / "config.json").read_bytes())
        env = {"ANMELDEN_URL": service.url(), "ANMELDEN_USER": USER,
               "ANMELDEN_PASSWORD": PASSWORD}
        self.assertSucceeded(run_tool(workdir, env), b"200\n200\n200\n")
        self.assertEqual(service.rows(), list(enumerate(EXAMPLE_ROWS, start=1)))
        status, out, err = service.stop()
        self.assertEqual(status, 0, err)
        self.assertNotIn(PASSWORD.encode("utf-8"), out + err)

    def test_wrong_credentials_are_refused(self):
        service = self.start()
        for user, password in ((USER, "falsch"), ("falsch", PASSWORD), ("", "")):
            with self.subTest(user=user, password=password):
                env = {"ANMELDEN_URL": service.url(), "ANMELDEN_USER": user,
                       "ANMELDEN_PASSWORD": password}
                self.assertSucceeded(self.run_tool(customers({"vorname": "A"}), env), b"401\n")
        self.assertEqual(service.rows(), [])

    def test_requests_it_does_not_take(self):
        service = self.start()
        good = {"Authorization": basic(USER, PASSWORD),
                "Content-Type": "application/x-www-form-urlencoded"}
        # (case, method, target, header fields, body, status expected)
        cases = [
            ("no credentials", "POST", ENDPOINT, {}, b"kuname=A", 401),
            ("other scheme", "POST", ENDPOINT, {"Authorization": "Bearer x"}, b"", 401),
            ("undecodable credentials", "POST", ENDPOINT, {"Authorization": "Basic %%%"},
             b"", 401),
            ("other path", "POST", "/index.php", good, b"kuname=A", 404),
            ("other table", "POST", "/adduser.php?domain=Anmeldung&used_table=x", good,
             b"kuname=A", 404),
            ("GET", "GET", ENDPOINT, good, None, 405),
            ("a huge body", "POST", ENDPOINT, dict(good, **{"Content-Length": "1000000000"}),
             None, 413),
        ]
        for case, method, target, headers, body, status in cases:
            with self.subTest(case):
                connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=10)
                try:
                    connection.request(method, target, body=body, headers=headers)
                    answer = connection.getresponse()
                    answer.read()
                finally:
                    connection.close()
                self.assertEqual(answer.status, status)
                if status == 401:
                    self.assertTrue(answer.getheader("WWW-Authenticate", "").startswith("Basic "))
        self.assertEqual(service.rows(), [])

    def test_keeps_the_connection_alive(self):
        service = self.start()
        connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=10)
        self.addCleanup(connection.close)
        headers = {"Authorization": basic(USER, PASSWORD),
                   "Content-Type": "application/x-www-form-urlencoded"}
        for body in (b"kuname=Eins&kuort=", b"", b"kuname=Drei&kuname=Doppelt&andere=x"):
            connection.request("POST", ENDPOINT, body=body, headers=headers)
            answer = connection.getresponse()
            self.assertEqual((answer.status, answer.getheader("Content-Length")),
                             (200, str(len(answer.read()))))
        self.assertEqual(service.rows(), [(1, 'kuname="Eins" kuort=""'), (2, ""),
                                          (3, 'kuname="Drei"')])

    def test_password_variable_must_be_set(self):
        service = self.start(password_env="NOT_SET_FOR_THE_SERVICE")
        status, _, err = service.stop()
        self.assertIsNone(service.port)
        self.assertNotEqual(status, 0)
        self.assertIn(b"NOT_SET_FOR_THE_SERVICE", err)


if __name__ == "__main__":
    harness.main()
