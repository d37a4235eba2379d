"""Odd spellings of the URLs the tool reads: the endpoint, a Location and a proxy
variable. However the URL is written, no password in it shows in any output, and an
http URL without "//" and a host is a failure that sends nothing.

By hand:

    ANMELDEN_BINARY=build/anmelden python3 tests/e2e/test_url_spellings.py
"""

import re

import harness
from harness import ENDPOINT, E2ETestCase, closed_port, customers, redirect

CUSTOMER = customers({"vorname": "Max"})
NO_HOST = 'missing "//" and host after the scheme'


class SecretCase(E2ETestCase):
    def assertSecretHidden(self, result, secret):
        """Neither the secret, nor its escaped form, nor any of its longer pieces
        between "/", "?", "#" and "@" shows on stdout or stderr."""
        self.assertNoSecret(result, secret)
        output = result.stdout + result.stderr
        pieces = [secret, secret.replace("%", "%25")]
        pieces += [piece for piece in re.split(r"[/?#@]", secret) if len(piece) >= 4]
        for piece in pieces:
            self.assertNotIn(piece.encode("utf-8"), output, piece)


class EndpointTest(SecretCase):
    def test_odd_endpoints_fail_without_showing_the_password(self):
        # (case, endpoint with {server} for the scripted server's host:port and
        # {closed} for a port where nothing listens, the secret it holds, the report)
        cases = [
            ("one slash", "http:/jemand:Kennwort1@{server}/a", "Kennwort1",
             'parse "http:***@{server}/a": ' + NO_HOST),
            ("three slashes", "http:///jemand:Kennwort1@{server}/a", "Kennwort1",
             'parse "http:***@{server}/a": missing host'),
            ("no slash", "http:jemand:Kennwort1@{server}/a", "Kennwort1",
             'parse "http:***@{server}/a": ' + NO_HOST),
            ("https, one slash", "HTTPS:/jemand:Kennwort1@{server}/a", "Kennwort1",
             'parse "HTTPS:***@{server}/a": ' + NO_HOST),
            ("backslashes", "http:\\\\jemand:Kennwort1@{server}/a", "Kennwort1",
             'parse "http:***@{server}/a": ' + NO_HOST),
            ("no scheme", "jemand:Kennwort1@{server}/a", "Kennwort1",
             'Post "jemand:***@{server}/a": unsupported protocol scheme "jemand"'),
            ("a slash in the password", "http://jemand:Kenn/wort1@{server}/a", "Kenn/wort1",
             'parse "http:***@{server}/a": invalid port'),
            ("a question mark in the password", "http://jemand:Kenn?wort1@{server}/a",
             "Kenn?wort1", 'parse "http:***@{server}/a": invalid port'),
            ("a hash in the password", "http://jemand:Kenn#wort1@{server}/a", "Kenn#wort1",
             'parse "http:***@{server}/a": invalid port'),
            ("a blank in the password", "http://jemand:Kenn wort1@{server}/a", "Kenn wort1",
             'parse "http:***@{server}/a": invalid blank in URL (write it as %20)'),
            ("an @ in the password", "http://jemand:Kenn@wort1@{closed}/a", "Kenn@wort1",
             'Post "http://jemand:***@{closed}/a": connect to 127.0.0.1 port'),
            ("a percent escape", "http://jemand:Kenn%77ort1@{closed}/a", "Kennwort1",
             'Post "http://jemand:***@{closed}/a": connect to 127.0.0.1 port'),
        ]
        for case, endpoint, secret, report in cases:
            with self.subTest(case):
                server = self.serve(200)
                hosts = {"server": f"127.0.0.1:{server.port}", "closed": f"127.0.0.1:{closed_port()}"}
                result = self.run_tool(CUSTOMER, self.settings(url=endpoint.format(**hosts)))
                self.assertEqual(result.stdout, b"")
                self.assertFatalStartsWith(result, report.format(**hosts))
                self.assertSecretHidden(result, secret)
                self.assertEqual(server.requests, [])


class LocationTest(SecretCase):
    def test_odd_locations_fail_without_showing_the_password(self):
        # (case, Location with {other} for a second server's host:port, the secret it
        # holds, the Location as the report shows it, the parser's reason)
        cases = [
            ("one slash", "http:/anna:Kennwort2@{other}/x", "Kennwort2",
             "http:***@{other}/x", NO_HOST),
            ("three slashes", "http:///anna:Kennwort2@{other}/x", "Kennwort2",
             "http:***@{other}/x", "missing host"),
            ("no slash", "http:anna:Kennwort2@{other}/x", "Kennwort2",
             "http:***@{other}/x", NO_HOST),
            ("https, one slash", "https:/anna:Kennwort2@{other}/x", "Kennwort2",
             "https:***@{other}/x", NO_HOST),
            ("a slash in the password", "http://anna:Kenn/wort2@{other}/x", "Kenn/wort2",
             "http:***@{other}/x", "invalid port"),
            ("a hash in the password, no scheme", "//anna:Kenn#wort2@{other}/x", "Kenn#wort2",
             "***@{other}/x", "invalid port"),
            ("a control character", "http://anna:Kennwort2@{other}/x\x01", "Kennwort2",
             "http:***@{other}/x\\x01", "invalid control character in URL"),
            # The server's UTF-8 bytes of U+202E, which would turn the rest around.
            ("a right-to-left override", "http://anna:Kennwort2@{other}/\xe2\x80\xaeexe.x\x01",
             "Kennwort2", "http:***@{other}/\\u202eexe.x\\x01", "invalid control character in URL"),
        ]
        for case, location, secret, shown, reason in cases:
            with self.subTest(case):
                first = self.serve()
                other = self.serve(200)
                hosts = {"other": f"127.0.0.1:{other.port}"}
                first.script = [redirect(302, location.format(**hosts))]
                result = self.run_tool(CUSTOMER, self.settings(first))
                self.assertFatal(result, f'Post "{first.url()}": failed to parse Location header '
                                 f'"{shown.format(**hosts)}": {reason}')
                self.assertSecretHidden(result, secret)
                self.assertEqual((len(first.requests), other.requests), (1, []))

    def test_locations_that_parse_show_their_password_as_stars(self):
        server = self.serve()
        port = server.port
        # (case, the answers, the report)
        cases = [
            ("the next request fails", [redirect(302, "mailto:anna:Kennwort3@h")],
             'Post "mailto:***@h": unsupported protocol scheme "mailto"'),
            ("a relative Location keeps the endpoint's user information",
             [redirect(302, f"http://anna:Kennwort3@127.0.0.1:{port}/a"),
              redirect(302, "/b")],
             f'Post "http://anna:***@127.0.0.1:{port}/b": '),
            ("too many redirects",
             [redirect(302, f"http://anna:Kennwort3@127.0.0.1:{port}/hop{n}")
              for n in range(10)],
             f'Post "http://anna:***@127.0.0.1:{port}/hop9": stopped after 10 redirects'),
        ]
        for case, script, report in cases:
            with self.subTest(case):
                server.requests.clear()
                server.script = script
                result = self.run_tool(CUSTOMER, self.settings(server))
                self.assertFatalStartsWith(result, report)
                self.assertSecretHidden(result, "Kennwort3")


class ProxyVariableTest(SecretCase):
    def test_odd_proxy_values_never_show_the_password(self):
        # Nothing listens at the endpoint or at the proxy: a run fails whether its
        # value does not parse (and is refused) or goes through the proxy, and its
        # report names the value or the proxy. LOCALHOST, written so, is proxied.
        # (case, HTTP_PROXY with {closed} for host:port, the secret, the report's start
        # after 'Post "<endpoint>": ')
        refused = "environment variable HTTP_PROXY does not parse as a proxy URL: "
        cases = [
            ("one slash", "http:/pu:Kennwort4@{closed}", "Kennwort4",
             refused + 'missing "//" after the scheme in "http:***@{closed}"'),
            ("no scheme, a slash in the password", "pu:Kenn/wort4@{closed}", "Kenn/wort4",
             refused + 'invalid port in "pu:***@{closed}"'),
            ("a hash in the password", "http://pu:Kenn#wort4@{closed}", "Kenn#wort4",
             refused + 'invalid port in "http:***@{closed}"'),
            ("an @ in the password", "http://pu:Kenn@wort4@{closed}", "Kenn@wort4",
             'proxy "http://pu:***@{closed}": connect: connection refused'),
            ("a percent escape", "pu:Kenn%77ort4@{closed}", "Kennwort4",
             'proxy "http://pu:***@{closed}": connect: connection refused'),
            ("socks5", "socks5://pu:Kenn%40wort4@{closed}", "Kenn@wort4",
             'proxy "socks5://pu:***@{closed}": '),
        ]
        for case, proxy, secret, report in cases:
            with self.subTest(case):
                endpoint = f"http://LOCALHOST:{closed_port()}{ENDPOINT}"
                hosts = {"closed": f"127.0.0.1:{closed_port()}"}
                result = self.run_tool(CUSTOMER, self.settings(url=endpoint) | {
                    "HTTP_PROXY": proxy.format(**hosts)})
                self.assertFatalStartsWith(result, f'Post "{endpoint}": {report.format(**hosts)}')
                self.assertSecretHidden(result, secret)


if __name__ == "__main__":
    harness.main()
