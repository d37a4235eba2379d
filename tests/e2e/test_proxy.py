"""End-to-end tests of registrations through proxies: an HTTP proxy
(absolute-form requests and CONNECT tunnels), a SOCKS5 proxy, Debian's tinyproxy,
the CGI refusal, proxy values that do not parse and the targets that go direct.

By hand:

    ANMELDEN_BINARY=build/anmelden python3 tests/e2e/test_proxy.py

The target host is "LOCALHOST": only "localhost" written so is never proxied,
but the name resolves to loopback from the hosts file, so a run that wrongly
goes direct stays on this machine, where nothing listens on ports 80 and 443.
"""

import harness
from harness import (ENDPOINT, USER_AGENT, Answer, E2ETestCase, basic, closed_port, customers,
                     expected_bodies, numbered, redirect, request_bytes)
from proxies import (ATYP_NAME, CONNECTION_REFUSED, PROXY_AUTH_REQUIRED, HttpProxy, Socks5Proxy,
                     Tinyproxy)
from tls_fixtures import PeerServer, PkiTestCase, scripted, server_context

TARGET = "LOCALHOST"
HTTP_URL = f"http://{TARGET}{ENDPOINT}"
HTTPS_URL = f"https://{TARGET}{ENDPOINT}"
CUSTOMER = customers({"nachname": "Muster", "vorname": "Max"})
BODY = b"kuname=Muster&kuvorna=Max"
AUTHORIZATION = basic(E2ETestCase.USER, E2ETestCase.PASSWORD)
CGI_REFUSAL = "refusing to use HTTP_PROXY value in CGI environment"

# (user information in the proxy URL, user and password of Proxy-Authorization)
PROXY_LOGINS = [
    ("pu:p%40ss%3Awort", "pu", "p@ss:wort"),
    ("pu", "pu", ""),
    ("", "", ""),
]
PROXY_PASSWORD = "p@ss:wort"


def with_proxy_authorization(raw, user, password):
    """raw, a request as the tool sends it, with Proxy-Authorization after its last field."""
    head, body = raw.split(b"\r\n\r\n", 1)
    field = f"Proxy-Authorization: {basic(user, password)}".encode("latin-1")
    return head + b"\r\n" + field + b"\r\n\r\n" + body


def connect_bytes(authority, proxy_authorization=None):
    lines = [f"CONNECT {authority} HTTP/1.1", f"Host: {authority}"]
    if proxy_authorization is not None:
        lines.append(f"Proxy-Authorization: {proxy_authorization}")
    lines.append(f"User-Agent: {USER_AGENT}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


class ProxyTestCase(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-proxy-"

    def proxy(self, *script, **options):
        proxy = HttpProxy(*script, **options)
        self.addCleanup(proxy.stop)
        return proxy

    def socks(self, *script, **options):
        proxy = Socks5Proxy(*script, **options)
        self.addCleanup(proxy.stop)
        return proxy

    def tinyproxy(self, **options):
        proxy = Tinyproxy(**options)
        self.addCleanup(proxy.stop)
        return proxy

    def tls_server(self, *script):
        server = PeerServer(scripted(*script), tls=server_context(self.pki.server))
        self.addCleanup(server.stop)
        return server

    def env(self, url, **variables):
        """The settings for url, trusting the test CA, and the given variables."""
        env = self.settings(url=url)
        env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
        env.update(variables)
        return env


class HttpProxyTest(ProxyTestCase):
    def test_request_through_the_proxy_byte_for_byte(self):
        direct = request_bytes("POST", HTTP_URL, TARGET, body=BODY, authorization=AUTHORIZATION)
        for userinfo, user, password in PROXY_LOGINS:
            with self.subTest(userinfo=userinfo):
                proxy = self.proxy(200)
                result = self.run_tool(CUSTOMER,
                                       self.env(HTTP_URL, HTTP_PROXY=proxy.url(userinfo)))
                self.assertSucceeded(result, b"200\n")
                self.assertEqual([r.raw for r in proxy.requests],
                                 [with_proxy_authorization(direct, user, password)])
                self.assertNoSecret(result, PROXY_PASSWORD)

    def test_variables_and_values_that_choose_the_proxy(self):
        expected = request_bytes("POST", HTTP_URL, TARGET, body=BODY, authorization=AUTHORIZATION)
        # (case, the variables given the proxy's host:port)
        cases = [
            ("HTTP_PROXY", lambda a: {"HTTP_PROXY": f"http://{a}"}),
            ("http_proxy", lambda a: {"http_proxy": f"http://{a}"}),
            ("HTTP_PROXY over http_proxy",
             lambda a: {"HTTP_PROXY": f"http://{a}", "http_proxy": f"127.0.0.1:{closed_port()}"}),
            ("an empty HTTP_PROXY", lambda a: {"HTTP_PROXY": "", "http_proxy": f"http://{a}"}),
            ("a value without a scheme", lambda a: {"HTTP_PROXY": a}),
            ("the scheme in upper case", lambda a: {"HTTP_PROXY": f"HTTP://{a}/"}),
            ("NO_PROXY for another port",
             lambda a: {"HTTP_PROXY": f"http://{a}", "NO_PROXY": "localhost:8080"}),
            ("a CGI run with http_proxy",
             lambda a: {"http_proxy": f"http://{a}", "REQUEST_METHOD": "GET"}),
        ]
        for case, variables in cases:
            with self.subTest(case):
                proxy = self.proxy(200)
                result = self.run_tool(CUSTOMER,
                                       self.env(HTTP_URL, **variables(f"127.0.0.1:{proxy.port}")))
                self.assertSucceeded(result, b"200\n")
                self.assertEqual([r.raw for r in proxy.requests], [expected])

    def test_proxy_answers_are_statuses_and_the_run_goes_on(self):
        proxy = self.proxy(PROXY_AUTH_REQUIRED, 502, 200)
        three = customers({"vorname": "A"}, {"vorname": "B"}, {"vorname": "C"})
        result = self.run_tool(three, self.env(HTTP_URL, HTTP_PROXY=proxy.url()))
        self.assertSucceeded(result, b"407\n502\n200\n")

    def test_cgi_run_refuses_HTTP_PROXY(self):
        for url in (HTTP_URL, HTTPS_URL, f"http://localhost{ENDPOINT}"):
            with self.subTest(url):
                proxy = self.proxy(200)
                result = self.run_tool(CUSTOMER, self.env(
                    url, HTTP_PROXY=proxy.url(), NO_PROXY="*", REQUEST_METHOD="POST"))
                self.assertFatal(result, f'Post "{url}": {CGI_REFUSAL}')
                self.assertEqual((proxy.requests, proxy.connects), ([], []))

    def test_a_proxy_variable_that_does_not_parse_is_refused(self):
        # (value, the parser's reason); each in every variable a target takes.
        values = [
            ("http://127.0.0.1:3128 ", "invalid port"),
            ("http:/127.0.0.1:3128", 'missing "//" after the scheme'),
            ("http://127.0.0.1:3128x", "invalid port"),
            ("http://[::1:3128", "invalid IPv6 address"),
        ]
        variables = [("http", "HTTP_PROXY"), ("http", "http_proxy"),
                     ("https", "HTTPS_PROXY"), ("https", "https_proxy")]
        for value, reason in values:
            for scheme, variable in variables:
                with self.subTest(value=value, variable=variable):
                    server = self.serve(201)
                    url = f"{scheme}://{TARGET}:{server.port}{ENDPOINT}"
                    result = self.run_tool(CUSTOMER, self.env(url, **{variable: value}))
                    self.assertFatal(result, f'Post "{url}": environment variable {variable} does '
                                             f'not parse as a proxy URL: {reason} in "{value}"')
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(server.connections, 0)

    def test_a_refused_proxy_variable_shows_no_password(self):
        server = self.serve(201)
        url = server.url(host=TARGET)
        value = f"http://pu:{PROXY_PASSWORD.replace('@', '%40')}@127.0.0.1:3128x"
        result = self.run_tool(CUSTOMER, self.env(url, HTTP_PROXY=value))
        self.assertFatal(result, f'Post "{url}": environment variable HTTP_PROXY does not parse '
                                 'as a proxy URL: invalid port in "http:***@127.0.0.1:3128x"')
        self.assertNoSecret(result, PROXY_PASSWORD)
        self.assertEqual(server.connections, 0)

    def test_exempt_targets_go_direct(self):
        # (case, host in the endpoint, extra variables)
        cases = [
            ("a loopback address", "127.0.0.1", {}),
            ("localhost", "localhost", {}),
            ("NO_PROXY", TARGET, {"NO_PROXY": "other.test, LocalHost"}),
            ("no_proxy for every host", TARGET, {"no_proxy": "*"}),
            ("NO_PROXY for this port", TARGET, {"NO_PROXY": "localhost:{port}"}),
            ("a proxy value that does not parse, for a loopback address", "127.0.0.1",
             {"HTTP_PROXY": "http://127.0.0.1:99999"}),
            ("a proxy value that does not parse, for a host NO_PROXY names", TARGET,
             {"HTTP_PROXY": "http://127.0.0.1:3128x", "NO_PROXY": "localhost"}),
        ]
        for case, host, variables in cases:
            with self.subTest(case):
                proxy = self.proxy(200)
                server = self.serve(201)
                env = {"HTTP_PROXY": proxy.url()}
                env.update({k: v.format(port=server.port) for k, v in variables.items()})
                result = self.run_tool(CUSTOMER, self.env(server.url(host=host), **env))
                self.assertSucceeded(result, b"201\n")
                self.assertEqual(len(server.requests), 1)
                self.assertEqual(proxy.requests, [])

    def test_hosts_are_read_as_written_at_the_endpoint_and_after_redirects(self):
        # 127.1 and 0x7f000001 are names as written, so they are proxied, and the
        # proxy gets them so; 127.0.0.1 goes direct. A relative Location keeps the
        # host of the URL it is resolved against.
        server = self.serve(200)
        port = server.port
        proxy = self.proxy(redirect(302, f"http://0x7f000001:{port}/x#f"), redirect(302, "/y"),
                           redirect(302, f"http://127.0.0.1:{port}/z"))
        endpoint = f"http://127.1:{port}{ENDPOINT}"
        result = self.run_tool(CUSTOMER, self.env(endpoint, HTTP_PROXY=proxy.url()))
        self.assertSucceeded(result, b"200\n")
        self.assertEqual(
            [(r.request_line, r.header("Host"), r.header("Referer")) for r in proxy.requests],
            [(f"POST {endpoint} HTTP/1.1", f"127.1:{port}", None),
             (f"GET http://0x7f000001:{port}/x HTTP/1.1", f"0x7f000001:{port}", endpoint),
             (f"GET http://0x7f000001:{port}/y HTTP/1.1", f"0x7f000001:{port}",
              f"http://0x7f000001:{port}/x")])
        self.assertEqual([(r.request_line, r.header("Host")) for r in server.requests],
                         [("GET /z HTTP/1.1", f"127.0.0.1:{port}")])

    def test_proxy_that_cannot_be_reached(self):
        proxy_url = f"http://pu:{PROXY_PASSWORD.replace('@', '%40')}@127.0.0.1:{closed_port()}"
        result = self.run_tool(CUSTOMER, self.env(HTTP_URL, HTTP_PROXY=proxy_url))
        self.assertFatalStartsWith(result, f'Post "{HTTP_URL}": ')
        self.assertNoSecret(result, PROXY_PASSWORD)


class ConnectTest(ProxyTestCase):
    def test_https_through_a_tunnel_byte_for_byte(self):
        for userinfo, user, password in PROXY_LOGINS:
            with self.subTest(userinfo=userinfo):
                server = self.tls_server(200)
                proxy = self.proxy(connect_to=(server.host, server.port))
                result = self.run_tool(CUSTOMER,
                                       self.env(HTTPS_URL, HTTPS_PROXY=proxy.url(userinfo)))
                self.assertSucceeded(result, b"200\n")
                self.assertEqual([r.raw for r in proxy.connects],
                                 [connect_bytes(f"{TARGET}:443", basic(user, password))])
                self.assertEqual(server.hellos[0].server_name.lower(), TARGET.lower())
                # Inside the tunnel the request is the one sent directly: no proxy fields.
                self.assertEqual([r.raw for r in server.requests], [request_bytes(
                    "POST", ENDPOINT, TARGET, body=BODY, authorization=AUTHORIZATION)])
                self.assertNoSecret(result, PROXY_PASSWORD)

    def test_https_variables(self):
        # (case, variables given the proxy's URL)
        cases = [
            ("HTTPS_PROXY", lambda u: {"HTTPS_PROXY": u, "HTTP_PROXY": "http://127.0.0.1:9"}),
            ("https_proxy", lambda u: {"https_proxy": u}),
            ("the http value", lambda u: {"HTTP_PROXY": u}),
            ("a CGI run with HTTPS_PROXY",
             lambda u: {"HTTPS_PROXY": u, "HTTP_PROXY": u, "REQUEST_METHOD": "GET"}),
        ]
        for case, variables in cases:
            with self.subTest(case):
                server = self.tls_server(200)
                proxy = self.proxy(connect_to=(server.host, server.port))
                result = self.run_tool(CUSTOMER, self.env(HTTPS_URL, **variables(proxy.url())))
                self.assertSucceeded(result, b"200\n")
                self.assertEqual([r.raw for r in proxy.connects],
                                 [connect_bytes(f"{TARGET}:443")])

    def test_tunnel_target_is_the_host_as_written(self):
        for host in ("127.1", "0x7f000001"):
            with self.subTest(host):
                proxy = self.proxy(connect_answer=502)
                result = self.run_tool(CUSTOMER, self.env(f"https://{host}:8443{ENDPOINT}",
                                                          HTTPS_PROXY=proxy.url()))
                self.assertFatalStartsWith(result, f'Post "https://{host}:8443{ENDPOINT}": ')
                self.assertEqual([r.raw for r in proxy.connects],
                                 [connect_bytes(f"{host}:8443")])

    def test_refused_tunnel_is_a_failure(self):
        proxy = self.proxy(connect_answer=PROXY_AUTH_REQUIRED)
        result = self.run_tool(CUSTOMER, self.env(HTTPS_URL, HTTPS_PROXY=proxy.url("pu:x%40y")))
        self.assertFatalStartsWith(result, f'Post "{HTTPS_URL}": ')
        self.assertEqual(len(proxy.connects), 1)
        self.assertNoSecret(result, "x@y")


# An answer as tinyproxy relays it: no Connection field, and the connection closed
# right after it.
QUIET_CLOSE = Answer(raw=b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", close=True)
REQUESTS = 4


class ProxyConnectionTest(ProxyTestCase):
    """Which connection the next request goes on: through an HTTP proxy that takes the
    request itself, a connection is kept only where the proxy's answer says keep-alive."""

    def test_a_proxy_connection_is_kept_only_where_the_proxy_says_so(self):
        fresh, one = list(range(REQUESTS)), [0] * REQUESTS
        keep_alive = Answer(200, (("Connection", "keep-alive"),))
        # (case, the proxy's scheme, its answer to every request, the connection of each request)
        cases = [
            ("no word, the connection left open", "http", Answer(200), fresh),
            ("no word, the connection closed at once", "http", QUIET_CLOSE, fresh),
            ("Connection: keep-alive", "http", keep_alive, one),
            ("Proxy-Connection: Keep-Alive", "http",
             Answer(200, (("Proxy-Connection", "Keep-Alive"),)), one),
            ("Connection: close", "http", Answer(200, close=True), fresh),
            ("an https proxy, no word", "https", Answer(200), fresh),
            ("an https proxy, keep-alive", "https", keep_alive, one),
        ]
        for case, scheme, answer, on in cases:
            with self.subTest(case):
                tls = server_context(self.pki.server) if scheme == "https" else None
                proxy = self.proxy(*[answer] * REQUESTS, tls=tls)
                result = self.run_tool(numbered(REQUESTS),
                                       self.env(HTTP_URL, HTTP_PROXY=proxy.url(scheme=scheme)))
                self.assertSucceeded(result, b"200\n" * REQUESTS)
                self.assertEqual([r.body for r in proxy.requests], expected_bodies(REQUESTS))
                self.assertEqual([r.connection for r in proxy.requests], on)

    def test_a_tunnel_and_a_server_keep_the_connection_without_a_word(self):
        server = self.serve(*[200] * REQUESTS)
        result = self.run_tool(numbered(REQUESTS), self.settings(server))
        self.assertSucceeded(result, b"200\n" * REQUESTS)
        self.assertEqual([r.connection for r in server.requests], [0] * REQUESTS)

        server = self.tls_server(*[200] * REQUESTS)
        proxy = self.proxy(connect_to=(server.host, server.port))
        result = self.run_tool(numbered(REQUESTS), self.env(HTTPS_URL, HTTPS_PROXY=proxy.url()))
        self.assertSucceeded(result, b"200\n" * REQUESTS)
        self.assertEqual(len(proxy.connects), 1)
        self.assertEqual([r.connection for r in server.requests], [0] * REQUESTS)


class Socks5Test(ProxyTestCase):
    def test_http_through_socks5(self):
        proxy = self.socks(200, credentials=("su", "sp w@"))
        result = self.run_tool(CUSTOMER, self.env(HTTP_URL, HTTP_PROXY=proxy.url("su:sp%20w%40")))
        self.assertSucceeded(result, b"200\n")
        session = proxy.sessions[0]
        self.assertEqual((session.login, session.address_type, session.host, session.port),
                         (("su", "sp w@"), ATYP_NAME, TARGET, 80))
        self.assertEqual([r.raw for r in proxy.requests], [request_bytes(
            "POST", ENDPOINT, TARGET, body=BODY, authorization=AUTHORIZATION)])
        self.assertNoSecret(result, "sp w@")

    def test_https_through_socks5(self):
        server = self.tls_server(200)
        proxy = self.socks(credentials=("su", "sp"), relay_to=(server.host, server.port))
        result = self.run_tool(CUSTOMER, self.env(HTTPS_URL, HTTPS_PROXY=proxy.url("su:sp")))
        self.assertSucceeded(result, b"200\n")
        session = proxy.sessions[0]
        self.assertEqual((session.address_type, session.host, session.port),
                         (ATYP_NAME, TARGET, 443))
        self.assertEqual(len(server.requests), 1)

    def test_socks5_target_is_the_host_as_written(self):
        for host in ("127.1", "0x7f000001"):
            with self.subTest(host):
                proxy = self.socks(200)
                result = self.run_tool(CUSTOMER, self.env(f"http://{host}{ENDPOINT}",
                                                          HTTP_PROXY=proxy.url()))
                self.assertSucceeded(result, b"200\n")
                session = proxy.sessions[0]
                self.assertEqual((session.address_type, session.host, session.port),
                                 (ATYP_NAME, host, 80))
                self.assertEqual(proxy.requests[0].header("Host"), host)

    def test_socks5_failures(self):
        # (case, proxy options, user information)
        cases = [
            ("a wrong password", {"credentials": ("su", "sp")}, "su:falsch"),
            ("no login offered where one is required", {"credentials": ("su", "sp")}, None),
            ("the target refused", {"credentials": ("su", "sp"), "reply": CONNECTION_REFUSED},
             "su:sp"),
        ]
        for case, options, userinfo in cases:
            with self.subTest(case):
                proxy = self.socks(200, **options)
                result = self.run_tool(CUSTOMER,
                                       self.env(HTTP_URL, HTTP_PROXY=proxy.url(userinfo)))
                self.assertFatalStartsWith(result, f'Post "{HTTP_URL}": ')
                self.assertEqual(proxy.requests, [])
                self.assertNoSecret(result, "falsch")


class TinyproxyTest(ProxyTestCase):
    def test_http_through_tinyproxy(self):
        server = self.serve(200)
        proxy = self.tinyproxy(credentials=("tu", "tp"))
        url = server.url(host=TARGET)
        result = self.run_tool(CUSTOMER, self.env(url, HTTP_PROXY=proxy.url("tu:tp")))
        self.assertSucceeded(result, b"200\n")
        self.assertIn(f"POST {url} HTTP/1.1", proxy.log())  # it went through tinyproxy
        request = server.requests[0]
        self.assertEqual(request.request_line, f"POST {ENDPOINT} HTTP/1.1")
        self.assertEqual(request.header("Authorization"), AUTHORIZATION)
        self.assertEqual(request.body, BODY)

    def test_tinyproxy_login_required(self):
        server = self.serve(200)
        proxy = self.tinyproxy(credentials=("tu", "tp"))
        url = server.url(host=TARGET)
        result = self.run_tool(CUSTOMER, self.env(url, HTTP_PROXY=proxy.url()))
        self.assertSucceeded(result, b"407\n")
        self.assertEqual(server.requests, [])

    def test_https_through_tinyproxy(self):
        server = self.tls_server(200)
        proxy = self.tinyproxy(connect_port=server.port)
        url = server.url(host=TARGET)
        result = self.run_tool(CUSTOMER, self.env(url, HTTPS_PROXY=proxy.url()))
        self.assertSucceeded(result, b"200\n")
        self.assertIn(f"CONNECT {TARGET}:{server.port} HTTP/1.1", proxy.log())
        self.assertEqual(server.requests[0].header("Host"), f"{TARGET}:{server.port}")


if __name__ == "__main__":
    harness.main()
