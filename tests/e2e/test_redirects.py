"""Redirect answers to the registration request: the requests that follow them, the
credentials they keep or drop, and the failures they lead to."""

import harness
from harness import (ENDPOINT, Answer, E2ETestCase, basic, customers, redirect, request_bytes)

CUSTOMER = customers({"nachname": "Müller & Söhne", "vorname": "Jörg"})
BODY = b"kuname=M%C3%BCller+%26+S%C3%B6hne&kuvorna=J%C3%B6rg"
AUTHORIZATION = basic(E2ETestCase.USER, E2ETestCase.PASSWORD)


class RedirectTest(E2ETestCase):
    def test_same_host_redirect_byte_for_byte(self):
        # (status, method of the redirected request, whether it carries the body,
        # the redirect answer's body: a long one is closed unread)
        cases = [
            (301, "GET", False, b""),
            (302, "GET", False, b"x" * 5000),
            (303, "GET", False, b"<a href='/weiter'>weiter</a>"),
            (307, "POST", True, b"x" * 5000),
            (308, "POST", True, b""),
        ]
        for status, method, with_body, answer_body in cases:
            with self.subTest(status):
                server = self.serve(Answer(status, (("Location", "/weiter?nr=2"),), answer_body),
                                    200, 200)
                result = self.run_tool(customers({"nachname": "Müller & Söhne",
                                                  "vorname": "Jörg"}, {"vorname": "Zwei"}),
                                       self.settings(server))
                self.assertSucceeded(result, b"200\n200\n")
                self.assertEqual(len(server.requests), 3)
                self.assertEqual(
                    server.requests[1].raw,
                    request_bytes(method, "/weiter?nr=2", f"127.0.0.1:{server.port}",
                                  body=BODY if with_body else None,
                                  authorization=AUTHORIZATION, referer=server.url()))
                # The next customer goes to the endpoint again, as a POST.
                self.assertEqual(server.requests[2].request_line, f"POST {ENDPOINT} HTTP/1.1")
                self.assertEqual(server.requests[2].body, b"kuvorna=Zwei")

    def test_authorization_kept_only_for_the_same_host_and_port(self):
        # (case, Location on the first server: {port} and {other} are filled in,
        # Authorization expected on the redirected request, its Host)
        cases = [
            ("same host and port", "http://127.0.0.1:{port}/x", AUTHORIZATION,
             "127.0.0.1:{port}"),
            ("another host name", "http://localhost:{port}/x", None, "localhost:{port}"),
            ("another port", "http://127.0.0.1:{other}/x", None, "127.0.0.1:{other}"),
            ("userinfo, another host", "http://anna:pw@localhost:{port}/x",
             basic("anna", "pw"), "localhost:{port}"),
            ("userinfo, same host", "http://anna:pw@127.0.0.1:{port}/x", AUTHORIZATION,
             "127.0.0.1:{port}"),
        ]
        for case, location, authorization, host in cases:
            with self.subTest(case):
                first = self.serve()
                other = self.serve(200)
                ports = {"port": first.port, "other": other.port}
                first.script = [redirect(302, location.format(**ports)), 200]
                result = self.run_tool(CUSTOMER, self.settings(first))
                self.assertSucceeded(result, b"200\n")
                target = other if "{other}" in location else first
                followed = target.requests[-1]
                self.assertEqual(followed.request_line, "GET /x HTTP/1.1")
                self.assertEqual(followed.header("Host"), host.format(**ports))
                self.assertEqual(followed.header("Authorization"), authorization)
                self.assertEqual(followed.header("Content-Type"),
                                 "application/x-www-form-urlencoded")
                self.assertEqual(followed.header("Referer"), first.url())
                self.assertEqual(len(first.requests) + len(other.requests), 2)

    def test_authorization_kept_for_a_subdomain_on_the_same_port(self):
        # (endpoint host, Location host, whether the Location is on another port,
        # whether Authorization is kept). *.localhost names stand for loopback.
        cases = [
            ("localhost", "sub.localhost", False, True),
            ("sub.localhost", "localhost", False, False),
            ("localhost", "sub.localhost", True, False),
        ]
        for endpoint_host, location_host, other_port, kept in cases:
            with self.subTest(endpoint=endpoint_host, location=location_host,
                              other_port=other_port):
                first = self.serve()
                other = self.serve(200)
                target = other if other_port else first
                first.script = [redirect(302, target.url("/x", host=location_host)), 200]
                result = self.run_tool(CUSTOMER, self.settings(url=first.url(host=endpoint_host)))
                self.assertSucceeded(result, b"200\n")
                followed = target.requests[-1]
                self.assertEqual(followed.header("Host"), f"{location_host}:{target.port}")
                self.assertEqual(followed.header("Authorization"),
                                 AUTHORIZATION if kept else None)

    def test_first_credentials_never_reach_a_host_met_on_the_way(self):
        # Chains of hosts the endpoint (A, 127.0.0.1) is redirected through; B is
        # localhost on the same port, "u:p@B" carries its own user information.
        # Each entry: (Location, the Authorization that request carries).
        own = basic("u", "p")
        cases = [
            ("A -> A -> A", [("/a", AUTHORIZATION), ("/b", AUTHORIZATION)]),
            ("A -> B -> B", [("{b}/a", None), ("/b", None)]),
            ("A -> B -> A", [("{b}/a", None), ("{a}/b", None)]),
            ("A -> u:p@B -> B", [("{ub}/a", own), ("/b", own)]),
        ]
        for case, hops in cases:
            with self.subTest(case):
                server = self.serve()
                hosts = {"a": f"http://127.0.0.1:{server.port}",
                         "b": f"http://localhost:{server.port}",
                         "ub": f"http://u:p@localhost:{server.port}"}
                server.script = [Answer(307, (("Location", location.format(**hosts)),))
                                 for location, _ in hops] + [200]
                result = self.run_tool(CUSTOMER, self.settings(server))
                self.assertSucceeded(result, b"200\n")
                self.assertEqual([r.header("Authorization") for r in server.requests],
                                 [AUTHORIZATION] + [expected for _, expected in hops])

    def test_referer_leaves_out_the_endpoints_userinfo(self):
        server = self.serve(redirect(302, "/x"), 200)
        result = self.run_tool(CUSTOMER, self.settings(url=server.url(userinfo="jemand:pw")))
        self.assertSucceeded(result, b"200\n")
        self.assertEqual(server.requests[1].header("Referer"), server.url())

    def test_temporary_redirect_after_a_get_stays_a_get_without_body(self):
        server = self.serve(redirect(302, "/a"), redirect(307, "/b"), 200)
        result = self.run_tool(CUSTOMER, self.settings(server))
        self.assertSucceeded(result, b"200\n")
        self.assertEqual([r.request_line for r in server.requests],
                         [f"POST {ENDPOINT} HTTP/1.1", "GET /a HTTP/1.1", "GET /b HTTP/1.1"])
        self.assertEqual(server.requests[2].body, b"")
        self.assertIn(server.requests[2].header("Content-Length"), (None, "0"))

    def test_redirect_limit(self):
        for status in (302, 307):
            with self.subTest(status=status, redirects=9):
                server = self.serve(*[redirect(status, f"/hop{n}") for n in range(1, 10)], 200)
                result = self.run_tool(CUSTOMER, self.settings(server))
                self.assertSucceeded(result, b"200\n")
                self.assertEqual(len(server.requests), 10)
            with self.subTest(status=status, redirects=10):
                server = self.serve(*[redirect(status, f"/hop{n}") for n in range(1, 12)])
                result = self.run_tool(customers({"vorname": "A"}, {"vorname": "B"}),
                                       self.settings(server))
                self.assertEqual(result.stdout, b"")
                self.assertFatal(result, 'Post "/hop10": stopped after 10 redirects')
                self.assertEqual(len(server.requests), 10)

    def test_redirect_without_location_fails(self):
        cases = [(status, ()) for status in (301, 302, 303)] + [(302, (("Location", ""),))]
        for status, headers in cases:
            with self.subTest(status=status, headers=headers):
                server = self.serve(Answer(status, headers), 200)
                result = self.run_tool(customers({"vorname": "A"}, {"vorname": "B"}),
                                       self.settings(server))
                self.assertEqual(result.stdout, b"")
                self.assertFatal(
                    result, f'Post "{server.url()}": {status} response missing Location header')
                self.assertEqual(len(server.requests), 1)

    def test_temporary_redirect_without_location_is_the_answer(self):
        for status in (307, 308):
            with self.subTest(status):
                server, result = self.register(customers({"vorname": "A"}, {"vorname": "B"}),
                                               status, 200)
                self.assertSucceeded(result, f"{status}\n200\n".encode())
                self.assertEqual([r.body for r in server.requests],
                                 [b"kuvorna=A", b"kuvorna=B"])

    def test_password_in_the_endpoint_is_masked_in_a_redirect_failure(self):
        server = self.serve(Answer(302))
        url = server.url(userinfo="jemand:streng-geheim")
        result = self.run_tool(CUSTOMER, self.settings(url=url))
        self.assertFatal(result, f'Post "{server.url(userinfo="jemand:***")}": '
                                 "302 response missing Location header")
        self.assertNoSecret(result, "streng-geheim")


if __name__ == "__main__":
    harness.main()
