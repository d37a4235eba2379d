"""Debian's squid as a real HTTP proxy for the end-to-end tests, on a free loopback port.

`Squid` writes its configuration into a temporary directory (no disk cache, nothing
cached, pid file, logs and core files in that directory), starts `squid -N` (in the
foreground, no daemon) under `timeout`, so that it ends after its lifetime even if the
test dies, and ends it by its pid. It serves clients on loopback only, lets CONNECT
reach one given port only, and looks names up in a hosts file of its own, which maps
localhost to 127.0.0.1 alone; its name servers are set to loopback, so that no name
lookup leaves the machine. `SquidUnavailable` says why squid is not installed or did not
start, for a test to skip with.

As root, squid drops to its effective user (`proxy` on Debian): the directory is made
that user's, so that it can write its logs there.
"""

import os
import pathlib
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

from harness import JOIN_TIMEOUT, POLL, free_port
from proxies import _children, _kill

BINARY = "/usr/sbin/squid"
BASIC_NCSA_AUTH = "/usr/lib/squid/basic_ncsa_auth"
USER = "proxy"  # the user Debian's squid drops to when started as root
LIFETIME = 120  # seconds squid lives at most
STARTUP_TIMEOUT = 20
LOG_TIMEOUT = 5  # seconds squid takes at most to log a transaction once it ended
ATTEMPTS = 3  # the free port may be taken before squid binds it


class SquidUnavailable(Exception):
    """squid is not installed here or did not start; the message says which."""


class Squid:
    """Debian's squid on a free loopback port; see the module's description.

    connect_port: the one port CONNECT may reach (None: none).
    credentials: (user, password) that squid requires, checked by its basic_ncsa_auth
    helper against a password file made here (None: no login).
    options: further lines of configuration, such as "pconn_lifetime 1 seconds".
    """

    def __init__(self, connect_port=None, credentials=None, options=(), lifetime=LIFETIME):
        if not os.access(BINARY, os.X_OK):
            raise SquidUnavailable(f"{BINARY} is not installed (apt-get install squid)")
        self.directory = pathlib.Path(tempfile.mkdtemp(prefix="anmelden-squid-"))
        self.process = None
        self.host = "127.0.0.1"
        self.port = None
        try:
            user = self._give_directory_away()
            lines = self._config(connect_port, credentials, options, user)
            for _ in range(ATTEMPTS):
                if self._start(free_port(), lines, lifetime):
                    return
            raise SquidUnavailable(f"squid did not start:\n{self.log()[-3000:]}")
        except BaseException:
            self.stop()
            raise

    def _give_directory_away(self):
        """The user squid runs as where started as root, the directory made its own; None
        where not root (squid stays the user that starts it)."""
        if os.geteuid() != 0:
            return None
        try:
            entry = pwd.getpwnam(USER)
        except KeyError as error:
            raise SquidUnavailable(f"no user {USER!r} for squid to run as") from error
        os.chown(self.directory, entry.pw_uid, entry.pw_gid)
        return USER

    def _config(self, connect_port, credentials, options, user):
        d = self.directory
        (d / "hosts").write_text("127.0.0.1 localhost\n")
        lines = [
            # localhost and CONNECT are acls that squid defines itself.
            f"acl SSL_ports port {connect_port or 0}",
            "http_access deny CONNECT !SSL_ports",
        ]
        if credentials:
            (d / "passwd").write_text(f"{credentials[0]}:{_password_hash(credentials[1])}\n")
            lines += [
                f"auth_param basic program {BASIC_NCSA_AUTH} {d / 'passwd'}",
                "auth_param basic children 1",
                "auth_param basic realm proxy",  # squid quotes it itself
                "acl login proxy_auth REQUIRED",
                "http_access deny !login",
            ]
        lines += [
            "http_access allow localhost",
            "http_access deny all",
            "cache deny all",
            "cache_mem 8 MB",
            f"pid_filename {d / 'squid.pid'}",
            # A line per transaction: the client's port (one per connection it opened),
            # the method, squid's result and the status it answered.
            "logformat anmelden %>p %rm %Ss %>Hs",
            f"access_log stdio:{d / 'access.log'} anmelden",
            f"cache_log {d / 'cache.log'}",
            "cache_store_log none",
            "netdb_filename none",
            f"coredump_dir {d}",
            "pinger_enable off",
            f"hosts_file {d / 'hosts'}",
            "dns_nameservers 127.0.0.1",
            "shutdown_lifetime 1 seconds",
        ]
        if user:
            lines.append(f"cache_effective_user {user}")
        return lines + list(options)

    def _start(self, port, lines, lifetime):
        config = self.directory / "squid.conf"
        config.write_text("\n".join([f"http_port {self.host}:{port}", *lines]) + "\n")
        with (self.directory / "stderr.log").open("ab") as stderr:
            self.process = subprocess.Popen(
                ["timeout", "-k", "5", str(lifetime), BINARY, "-N", "-f", str(config)],
                cwd=self.directory, stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr)
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection((self.host, port), timeout=1).close()
                self.port = port
                return True
            except OSError:
                time.sleep(POLL)
        self._end_process()
        return False

    def url(self, userinfo=None):
        prefix = f"{userinfo}@" if userinfo is not None else ""
        return f"http://{prefix}{self.host}:{self.port}"

    def log(self):
        return "".join((self.directory / name).read_text(errors="replace")
                       for name in ("stderr.log", "cache.log")
                       if (self.directory / name).exists())

    def access_log(self):
        path = self.directory / "access.log"
        return path.read_text(errors="replace").splitlines() if path.exists() else []

    def settled_access_log(self, quiet=0.5):
        """The access log once no line has come for quiet seconds (squid may log a
        request of a connection that just ended a moment late), or as it is after
        LOG_TIMEOUT seconds."""
        deadline = time.monotonic() + LOG_TIMEOUT
        lines = self.access_log()
        while time.monotonic() < deadline:
            time.sleep(quiet)
            now = self.access_log()
            if now == lines:
                break
            lines = now
        return lines

    def access_log_with(self, method, start=0):
        """The access log's lines from line start on, once one of them is of method (squid
        logs a tunnel when it ends, a moment after the client went), or as they are after
        LOG_TIMEOUT seconds."""
        deadline = time.monotonic() + LOG_TIMEOUT
        while True:
            lines = self.access_log()[start:]
            if any(line.split()[1:2] == [method] for line in lines):
                return lines
            if time.monotonic() >= deadline:
                return lines
            time.sleep(POLL)

    def terminate(self):
        """Asks squid to shut down (SIGTERM, which `timeout` passes on): it stops taking
        connections and closes those still open after shutdown_lifetime."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()

    def wait(self, timeout):
        """squid's exit status once it ended, within timeout seconds."""
        return self.process.wait(timeout)

    def _end_process(self):
        """Ends squid at once: SIGKILL to its own pid, the one child of `timeout`, which
        then ends too (a shutdown as terminate asks for takes seconds). Its helpers end
        when their input from squid does."""
        if self.process is None:
            return
        if self.process.poll() is None:
            for pid in _children(self.process.pid):
                _kill(pid)
            try:
                self.process.wait(JOIN_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(JOIN_TIMEOUT)
        self.process = None

    def stop(self):
        self._end_process()
        shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start(test, **kwargs):
    """A Squid(**kwargs) that test stops when it ends; the test is skipped where squid is
    not installed or does not start."""
    try:
        squid = Squid(**kwargs)
    except SquidUnavailable as reason:
        test.skipTest(str(reason))
    test.addCleanup(squid.stop)
    return squid


def client_connections(lines, method):
    """How many client connections carried the logged requests of method: the client
    ports, told apart where one follows another."""
    ports = [line.split()[0] for line in lines if line.split()[1:2] == [method]]
    return sum(1 for i, port in enumerate(ports) if i == 0 or port != ports[i - 1])


def _password_hash(password):
    """password as an MD5-crypt hash for the password file, made by openssl."""
    made = subprocess.run(["openssl", "passwd", "-1", "-stdin"], input=password.encode("utf-8"),
                          capture_output=True, timeout=30, check=True)
    return made.stdout.decode("ascii").strip()
