"""Registrations over https: the request on a verified TLS connection, HTTP/2
with nginx, certificates that are refused, and redirects between http and
https. The certificates are made at test time. The handshake's time limit is in
test_tls_handshake_limit.py, apart, as it takes ten seconds."""

import pathlib
import ssl
import tempfile

import harness
from harness import (ENDPOINT, USER_AGENT, E2ETestCase, basic, expected_bodies, numbered, redirect,
                     request_bytes)
from tls_fixtures import Nginx, PeerServer, PkiTestCase, scripted, server_context

AUTHORIZATION = basic(E2ETestCase.USER, E2ETestCase.PASSWORD)


class TlsTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-tls-"

    def trusting(self, url, **variables):
        """The tool's settings for url, trusting the test CA through SSL_CERT_FILE
        unless variables say otherwise."""
        env = self.settings(url=url)
        env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
        env.update(variables)
        return env

    def peer_server(self, *script, tls=None):
        server = PeerServer(scripted(*script), tls=tls)
        self.addCleanup(server.stop)
        return server

    def test_registrations_over_tls_byte_for_byte(self):
        ca_dir = {"SSL_CERT_FILE": None, "SSL_CERT_DIR": str(self.pki.ca_dir)}
        # (case, ALPN of the server, host in the endpoint, SNI expected, trust settings)
        cases = [
            ("the server picks http/1.1", ("http/1.1",), "127.0.0.1", None, {}),
            ("a server without ALPN, a host name", None, "localhost", "localhost", {}),
            ("the CA found through SSL_CERT_DIR", ("http/1.1",), "127.0.0.1", None, ca_dir),
        ]
        for case, alpn, host, server_name, trust in cases:
            with self.subTest(case):
                server = self.peer_server(200, 201, 202,
                                          tls=server_context(self.pki.server, alpn))
                result = self.run_tool(numbered(3),
                                       self.trusting(server.url(host=host), **trust))
                self.assertSucceeded(result, b"200\n201\n202\n")
                self.assertEqual(server.requests[0].raw, request_bytes(
                    "POST", ENDPOINT, f"{host}:{server.port}", body=b"kuvorna=K1",
                    authorization=AUTHORIZATION))
                self.assertEqual([r.body for r in server.requests], expected_bodies(3))
                # One handshake, one connection for the three registrations.
                self.assertEqual([r.connection for r in server.requests], [0, 0, 0])
                self.assertEqual(len(server.hellos), 1)
                self.assertEqual(server.hellos[0].alpn, ["h2", "http/1.1"])
                if server_name is not None:
                    self.assertEqual(server.hellos[0].server_name, server_name)

    def test_http2_with_nginx(self):
        directory = tempfile.mkdtemp(prefix="anmelden-nginx-", dir=self.directory)
        nginx = Nginx(directory, self.pki.server)
        self.addCleanup(nginx.stop)
        result = self.run_tool(numbered(3), self.trusting(nginx.url()))
        self.assertSucceeded(result, b"200\n200\n200\n")
        log = nginx.access_log()
        self.assertEqual(len(log), 3, nginx.error_log())
        connection = log[0].split(" ")[1]
        self.assertEqual(log, [
            f'HTTP/2.0 {connection} POST "{ENDPOINT}" 200 "{AUTHORIZATION}" '
            f'"application/x-www-form-urlencoded" "10" "{USER_AGENT}" "gzip"'] * 3)

    def test_certificate_that_is_not_trusted(self):
        # OpenSSL's own places, which a variable that is set replaces one by one.
        system_file = ssl.get_default_verify_paths().openssl_cafile
        system_dir = ssl.get_default_verify_paths().openssl_capath
        ca, ca_dir = str(self.pki.ca), str(self.pki.ca_dir)
        unknown = "certificate signed by unknown authority (trusted: "
        # (case, server certificate, trust settings, the cause)
        cases = [
            ("unknown CA, SSL_CERT_FILE", self.pki.untrusted, {},
             unknown + f'SSL_CERT_FILE "{ca}" and the system\'s {system_dir})'),
            ("unknown CA, SSL_CERT_DIR", self.pki.untrusted,
             {"SSL_CERT_FILE": None, "SSL_CERT_DIR": ca_dir},
             unknown + f'the system\'s {system_file} and SSL_CERT_DIR "{ca_dir}")'),
            ("unknown CA, both", self.pki.untrusted, {"SSL_CERT_DIR": ca_dir},
             unknown + f'SSL_CERT_FILE "{ca}" and SSL_CERT_DIR "{ca_dir}")'),
            ("unknown CA, the system's store", self.pki.untrusted, {"SSL_CERT_FILE": None},
             unknown + f"the system's store {system_file} and {system_dir})"),
            ("made for another host name", self.pki.other_name, {},
             'certificate is not valid for "127.0.0.1"'),
            ("its own issuer", self.pki.self_signed, {},
             f'self-signed certificate (trusted: SSL_CERT_FILE "{ca}" and the system\'s '
             f'{system_dir})'),
            ("expired", self.pki.expired, {}, "certificate has expired"),
            ("not valid yet", self.pki.not_yet_valid, {}, "certificate is not valid yet"),
        ]
        for case, cert, trust, cause in cases:
            with self.subTest(case):
                server = self.peer_server(200, tls=server_context(cert))
                result = self.run_tool(numbered(2), self.trusting(server.url(), **trust))
                self.assertEqual(result.stdout, b"")
                self.assertFatal(result, f'Post "{server.url()}": {cause}')
                self.assertEqual(server.requests, [])
                self.assertEqual(server.connections, 1)

    def test_trust_store_that_cannot_work_is_refused(self):
        ca, ca_dir = str(self.pki.ca), str(self.pki.ca_dir)
        der = pathlib.Path(self.directory) / "ca.der"
        der.write_bytes(ssl.PEM_cert_to_DER_cert(self.pki.ca.read_text(encoding="ascii")))
        missing = str(pathlib.Path(self.directory) / "missing")
        # (case, trust settings, the cause); a file or directory that can work
        # beside the one that cannot.
        cases = [
            ("a missing file", {"SSL_CERT_FILE": missing},
             f'SSL_CERT_FILE names "{missing}", which cannot be opened: no such file or directory'),
            ("a directory for the file", {"SSL_CERT_FILE": ca_dir},
             f'SSL_CERT_FILE names "{ca_dir}", which is a directory, not a file'),
            ("a DER file", {"SSL_CERT_FILE": str(der)},
             f'SSL_CERT_FILE names "{der}", which holds no certificate in PEM form'),
            ("a missing directory", {"SSL_CERT_DIR": f"{ca_dir}:{missing}"},
             f'SSL_CERT_DIR names "{missing}", which cannot be opened: no such file or directory'),
            ("a file for the directory", {"SSL_CERT_DIR": ca},
             f'SSL_CERT_DIR names "{ca}", which is not a directory'),
        ]
        for case, trust, cause in cases:
            with self.subTest(case):
                # An http endpoint too: a redirect or a proxy may lead to https.
                server = self.serve(200)
                result = self.run_tool(numbered(2), self.trusting(server.url(), **trust))
                self.assertEqual(result.stdout, b"")
                self.assertFatal(result, f"environment variable {cause}")
                self.assertEqual(server.connections, 0)

    def test_redirects_between_http_and_https(self):
        # (case, scheme of the endpoint, redirect status, where the Location
        # points, the redirected request: method, body, Authorization, Referer)
        cases = [
            ("http to https on the same host", "http", 302, "https",
             "GET", None, None, True),
            ("http to https, the POST repeated", "http", 307, "https",
             "POST", b"kuvorna=K1", None, True),
            ("https to http on the same host", "https", 302, "http",
             "GET", None, None, False),
            ("https to the same https host and port", "https", 302, "same",
             "GET", None, AUTHORIZATION, True),
        ]
        for case, scheme, status, to, method, body, authorization, referer in cases:
            with self.subTest(case):
                plain = self.peer_server()
                secure = self.peer_server(tls=server_context(self.pki.server))
                first = plain if scheme == "http" else secure
                target = {"http": plain, "https": secure, "same": first}[to]
                answers = [redirect(status, target.url("/weiter?nr=2"))]
                if target is first:
                    answers.append(200)
                else:
                    target.handler = scripted(200)
                first.handler = scripted(*answers)
                result = self.run_tool(numbered(1), self.trusting(first.url()))
                self.assertSucceeded(result, b"200\n")
                self.assertEqual(len(plain.requests) + len(secure.requests), 2)
                self.assertEqual(target.requests[-1].raw, request_bytes(
                    method, "/weiter?nr=2", f"127.0.0.1:{target.port}", body=body,
                    authorization=authorization, referer=first.url() if referer else None))


if __name__ == "__main__":
    harness.main()
