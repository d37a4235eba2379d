"""A long run against Debian's Apache with mod_http2 at its stock settings,
over https with HTTP/2: more customers than Apache lets a client reset streams
on one connection (its HTTP/2 library answers more than about a thousand
resets, 33 more each second, with a GOAWAY and refuses the streams after it).
Every customer is registered once, in order, and the run ends well.

Apache answers in the two ways it has: with a Content-Length, and with a body
that ends with its stream (a handler that flushes its output before it is
done, as a script does that writes as it goes). Its log counts the streams the
client reset. libcurl 8 resets none of them when the tool reads a small body to
its stream's end; libcurl 7.88 resets every stream that ends without a
Content-Length, however far it is read (it forgets that the stream was closed
once it has handled its end), and the run goes on past the GOAWAY because the
refused request, which the server never processed, is sent once more on a new
connection.

Apache is started by the test from its own configuration in a temporary
directory on a loopback port, bounded in time and stopped by its pid; the test
is skipped where Debian's apache2-bin is not installed (scripts/test installs it).
"""

import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import harness
import libcurl
from harness import expected_bodies, free_port, numbered
from tls_fixtures import PkiTestCase

APACHE = shutil.which("apache2") or "/usr/sbin/apache2"
MODULES = pathlib.Path("/usr/lib/apache2/modules")
APACHE_LIFETIME = 180  # seconds; Apache ends by then even if the test never stops it
APACHE_START_TIMEOUT = 10
CUSTOMERS = 1300
RUN_TIMEOUT = 120

# The handler registers the request's body (a line of its own in the file of
# bodies) and answers 200 with "ok"; with ?stream=1 it flushes the answer
# before it ends, so that Apache sends it without a Content-Length and ends
# the stream in a frame of its own.
HANDLER = """\
function handle(r)
  local body = r:requestbody()
  local file = io.open("{d}/bodies", "a")
  file:write(body, "\\n")
  file:close()
  r.content_type = "text/plain"
  r:puts("ok\\n")
  if r.args and r.args:find("stream=1", 1, true) then r:flush() end
  return apache2.OK
end
"""

# Stock mod_http2 and mod_ssl, nothing tuned. Debug level for mod_http2 only,
# for its line on each stream the client resets.
CONF = """\
ServerRoot {d}
ServerName localhost
Listen 127.0.0.1:{port}
PidFile {d}/httpd.pid
DefaultRuntimeDir {d}
ErrorLog {d}/error.log
LogLevel warn http2:debug
LoadModule mpm_event_module {m}/mod_mpm_event.so
LoadModule authz_core_module {m}/mod_authz_core.so
LoadModule lua_module {m}/mod_lua.so
LoadModule ssl_module {m}/mod_ssl.so
LoadModule http2_module {m}/mod_http2.so
{user}
DocumentRoot {d}/htdocs
Protocols h2 http/1.1
SSLEngine on
SSLCertificateFile {cert}
SSLCertificateKeyFile {key}
LuaMapHandler ^/adduser\\.php$ {d}/register.lua handle
<Directory {d}>
  Require all granted
</Directory>
"""

CLIENT_RESET = "RST_STREAM by client"


def apache_missing():
    """Why Apache cannot run here, or None."""
    if not os.access(APACHE, os.X_OK):
        return "Debian's apache2-bin is not installed (scripts/test installs it)"
    for module in ("mod_http2.so", "mod_ssl.so", "mod_lua.so", "mod_mpm_event.so"):
        if not (MODULES / module).exists():
            return f"apache2 has no {module}"
    return None


class Apache:
    """Apache serving https with HTTP/2 on a loopback port from `directory`, a
    directory of its own, which its workers may read."""

    def __init__(self, directory, cert_and_key):
        self.directory = pathlib.Path(directory)
        # Apache's workers, as www-data where it starts as root, read the
        # handler and write the bodies.
        self.directory.chmod(0o755)
        (self.directory / "htdocs").mkdir()
        (self.directory / "register.lua").write_text(HANDLER.format(d=self.directory))
        self.bodies_file = self.directory / "bodies"
        self.bodies_file.touch(0o666)
        self.bodies_file.chmod(0o666)
        cert, key = cert_and_key
        user = "User www-data\nGroup www-data" if os.geteuid() == 0 else ""
        self.process = None
        for _ in range(3):  # the free port may be taken again before Apache binds it
            self.port = free_port()
            conf = self.directory / "httpd.conf"
            conf.write_text(CONF.format(d=self.directory, m=MODULES, port=self.port,
                                        cert=cert, key=key, user=user))
            with (self.directory / "stderr.log").open("ab") as stderr:
                self.process = subprocess.Popen(
                    ["timeout", "-k", "5", str(APACHE_LIFETIME), APACHE, "-f", str(conf),
                     "-DFOREGROUND"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
            if self._wait_until_listening():
                return
            self.stop()
        raise RuntimeError(f"apache2 did not start:\n{self.error_log()}")

    def _wait_until_listening(self):
        deadline = time.monotonic() + APACHE_START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def url(self, query):
        return f"https://127.0.0.1:{self.port}/adduser.php?{query}"

    def bodies(self):
        """The registration bodies received, in order."""
        return [line.encode("utf-8") for line in self.bodies_file.read_text().splitlines()]

    def client_resets(self):
        return self.error_log().count(CLIENT_RESET)

    def error_log(self):
        return "".join((self.directory / name).read_text(errors="replace")
                       for name in ("stderr.log", "error.log") if (self.directory / name).exists())

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        # timeout hands the signal on to Apache, which stops its workers.
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)


@unittest.skipIf(apache_missing(), apache_missing())
class ApacheHttp2Test(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-apache-"

    def test_long_run_registers_every_customer_once(self):
        # (case, query, client resets Apache logs: None where not asserted)
        cases = [
            ("answers with a Content-Length", "length=1", 0),
            ("answers that end with their stream", "stream=1", libcurl.by_version(None, 0)),
        ]
        for case, query, resets in cases:
            with self.subTest(case):
                directory = tempfile.mkdtemp(prefix="anmelden-apache-")
                self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
                apache = Apache(directory, self.pki.server)
                self.addCleanup(apache.stop)
                env = self.settings(url=apache.url(query))
                env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
                result = self.run_tool(numbered(CUSTOMERS), env, timeout=RUN_TIMEOUT)
                apache.stop()
                self.assertEqual(result.returncode, 0, result.stderr_text)
                self.assertEqual(result.stdout, b"200\n" * CUSTOMERS)
                self.assertEqual(apache.bodies(), expected_bodies(CUSTOMERS))
                if resets is not None:
                    self.assertEqual(apache.client_resets(), resets)


if __name__ == "__main__":
    harness.main()
