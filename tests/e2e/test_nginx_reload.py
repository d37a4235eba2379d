"""A run of 2,000 customers over HTTP/2 against Debian's nginx, started by the test on a
loopback port, that reloads its configuration five times in the middle of the run.

On a reload nginx starts new workers and lets the old ones go: each old worker sends a
GOAWAY on its connections and closes them once their streams are done. A request that
the tool wrote just before the GOAWAY reached it lies above the GOAWAY's last stream:
the server did not process it, and the tool sends it once more on a new connection.
nginx hands every request to a small loopback server behind it, which records the
bodies, so that the test can tell that every customer was registered exactly once.

By hand:

    ANMELDEN_BINARY=build/anmelden python3 tests/e2e/test_nginx_reload.py
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import harness
from harness import Answer, LoopbackServer, expected_bodies, numbered
from tls_fixtures import Nginx, PkiTestCase

CUSTOMERS = 2000
RUN_TIMEOUT = 120  # seconds for the run
# The reloads, each once the server behind nginx has this many registrations.
RELOAD_AT = (300, 600, 900, 1200, 1500)
OK = Answer(200).encode()

NGINX_CONF = """\
daemon off;
{user}
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log notice;
events {{ worker_connections 64; }}
http {{
    log_format bodies '$server_protocol $connection $request_method $status "$request_body"';
    access_log {d}/access.log bodies;
    # The body is read into one buffer before it goes to the server behind, so that
    # the log holds it.
    client_body_in_single_buffer on;
    client_body_temp_path {d}/body;
    proxy_temp_path {d}/proxy;
    fastcgi_temp_path {d}/fastcgi;
    uwsgi_temp_path {d}/uwsgi;
    scgi_temp_path {d}/scgi;
    server {{
        listen 127.0.0.1:{port} ssl{listen_http2};
        {http2}
        ssl_certificate {cert};
        ssl_certificate_key {key};
        # return would answer without reading the body, which nginx then drops.
        location = /adduser.php {{ proxy_pass http://127.0.0.1:{backend}; }}
    }}
}}
"""


def nginx_version():
    """(major, minor, patch) of the nginx installed."""
    executable = shutil.which("nginx") or "/usr/sbin/nginx"
    printed = subprocess.run([executable, "-v"], capture_output=True, text=True, timeout=10,
                             check=False).stderr
    return tuple(int(part) for part in re.search(r"nginx/(\d+)\.(\d+)\.(\d+)", printed).groups())


class ReloadingNginx(Nginx):
    """nginx with its master process, which a reload (SIGHUP to the master) keeps,
    proxying the endpoint to the loopback port backend. Its access log has one line per
    request: protocol, connection number, method, status and "body"."""

    def __init__(self, directory, cert_and_key, backend):
        self.backend = backend
        super().__init__(directory, cert_and_key)

    def config(self):
        # nginx 1.25.1 turned HTTP/2 on by a directive of its own, and took the
        # listen parameter for deprecated.
        new_style = nginx_version() >= (1, 25, 1)
        # As root the master hands its workers to nobody, who may not write the prefix.
        user = "user root root;" if os.geteuid() == 0 else ""
        return NGINX_CONF.format(d=self.directory, port=self.port, cert=self.cert, key=self.key,
                                 backend=self.backend, user=user,
                                 listen_http2="" if new_style else " http2",
                                 http2="http2 on;" if new_style else "")

    def reload(self):
        """Has the master read its configuration again and start new workers."""
        os.kill(int((self.directory / "nginx.pid").read_text()), signal.SIGHUP)


def wait_for(condition, timeout=10):
    """Returns once condition() holds, or timeout seconds passed."""
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)


def record_and_answer(connection):
    """Records each request that nginx passes on, and answers 200."""
    while (request := connection.read_request()) is not None:
        connection.server.record(connection.server.requests, request)
        connection.send(OK)


class NginxReloadTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-nginx-reload-"

    def test_reloads_in_the_middle_of_a_run_register_every_customer_once(self):
        backend = LoopbackServer(record_and_answer)
        backend.requests = []
        self.addCleanup(backend.stop)
        directory = tempfile.mkdtemp(prefix="anmelden-nginx-", dir=self.directory)
        nginx = ReloadingNginx(directory, self.pki.server, backend.port)
        self.addCleanup(nginx.stop)

        reloads = []
        done = threading.Event()

        def reload_in_the_run():
            for count in RELOAD_AT:
                while len(backend.requests) < count and not done.wait(0.005):
                    pass
                if done.is_set():
                    return
                nginx.reload()
                reloads.append(len(backend.requests))

        reloader = threading.Thread(target=reload_in_the_run, daemon=True)
        reloader.start()
        env = self.settings(url=nginx.url())
        env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
        try:
            result = self.run_tool(numbered(CUSTOMERS), env, timeout=RUN_TIMEOUT)
        finally:
            done.set()
            reloader.join(harness.JOIN_TIMEOUT)

        # The report's first line and the count of status lines, which a failure shows
        # in full, before the whole output.
        self.assertEqual((result.returncode, result.first_error_line, result.stdout.count(b"\n")),
                         (0, "", CUSTOMERS), f"reloaded at {reloads}")
        self.assertSucceeded(result, b"200\n" * CUSTOMERS)
        self.assertEqual(len(reloads), len(RELOAD_AT), f"reloaded at {reloads} only")
        self.assertLess(reloads[-1], CUSTOMERS, "the last reload came after the run")
        self.assertEqual([request.body for request in backend.requests],
                         expected_bodies(CUSTOMERS))
        # nginx logs a request once it is done with it, and a signal once its master
        # took it, which may come after the tool's last answer.
        wait_for(lambda: len(nginx.access_log()) >= CUSTOMERS)
        wait_for(lambda: nginx.error_log().count("(SIGHUP) received") >= len(RELOAD_AT))
        log = [line.split(" ") for line in nginx.access_log()]
        self.assertEqual([(fields[0], fields[2], fields[3], fields[4]) for fields in log],
                         [("HTTP/2.0", "POST", "200", f'"{body.decode()}"')
                          for body in expected_bodies(CUSTOMERS)], nginx.error_log())
        # Each reload moved the run to a new connection.
        self.assertGreater(len({fields[1] for fields in log}), len(RELOAD_AT))
        self.assertEqual(nginx.error_log().count("(SIGHUP) received"), len(RELOAD_AT))


if __name__ == "__main__":
    harness.main()
