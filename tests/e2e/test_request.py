"""The registration request as it reaches the service: line for line, the form body,
the credentials."""

import harness
from harness import ENDPOINT, E2ETestCase, basic, customers, request_bytes

FULL_CUSTOMER = {
    "vorname": "Anna",
    "nachname": "Müller & Söhne",
    "strasse": "Hauptstraße 5",
    "plz": "01067",
    "ort": "Dresden",
    "tel": "+49 351 123456",
    "gebdat": "1.1.1990",
    "geschlecht": "w",
}
FULL_BODY = (b"kugebdat=1.1.1990&kuname=M%C3%BCller+%26+S%C3%B6hne&kuort=Dresden&kuplz=01067"
             b"&kusex=w&kustras=Hauptstra%C3%9Fe+5&kutel=%2B49+351+123456&kuvorna=Anna")

# (case, customer object in config.json, form body expected)
BODIES = [
    ("no fields", {}, b""),
    ("all fields empty strings",
     {key: "" for key in FULL_CUSTOMER}, b""),
    ("a null customer", None, b""),
    ("only Tel and Vorname", {"vorname": "Eva", "tel": "0351 1"}, b"kutel=0351+1&kuvorna=Eva"),
    ("umlauts and an ampersand", {"nachname": "Müller & Söhne"},
     b"kuname=M%C3%BCller+%26+S%C3%B6hne"),
    ("a dotted date and a star", {"gebdat": "1.1.1990", "ort": "a*b"},
     b"kugebdat=1.1.1990&kuort=a%2Ab"),
    ("reserved marks", {"strasse": "$&+,/:;=?@!'()*"},
     b"kustras=%24%26%2B%2C%2F%3A%3B%3D%3F%40%21%27%28%29%2A"),
    ("unreserved characters kept", {"tel": "AZaz09-_.~"}, b"kutel=AZaz09-_.~"),
    ("blanks only are not empty", {"geschlecht": "  "}, b"kusex=++"),
    ("control characters, quote, percent", {"ort": "a\tb\"%\n"}, b"kuort=a%09b%22%25%0A"),
    ("keys in mixed case", {"Vorname": "Eva", "PLZ": "01067", "GebDat": "x", "NACHNAME": "Y"},
     b"kugebdat=x&kuname=Y&kuplz=01067&kuvorna=Eva"),
    ("a null field stays empty", {"plz": None, "ort": "Köln"}, b"kuort=K%C3%B6ln"),
    ("unknown keys ignored", {"email": {"a": [1, 2]}, "ort": "Ulm"}, b"kuort=Ulm"),
]

# (user, password) settings and the Authorization value expected
CREDENTIALS = [
    ("kunde", "geheim", "Basic a3VuZGU6Z2VoZWlt"),
    ("", "", "Basic Og=="),
    ("jörg", "pa:ss wört", basic("jörg", "pa:ss wört")),
]


class RequestTest(E2ETestCase):
    def test_first_request_byte_for_byte(self):
        server, result = self.register(customers(FULL_CUSTOMER), 200)
        self.assertSucceeded(result, b"200\n")
        self.assertEqual(len(server.requests), 1)
        self.assertEqual(
            server.requests[0].raw,
            request_bytes("POST", ENDPOINT, f"127.0.0.1:{server.port}", body=FULL_BODY,
                          authorization="Basic a3VuZGU6Z2VoZWlt"))

    def test_form_bodies(self):
        kunden = [customer for _, customer, _ in BODIES]
        server, result = self.register({"kunden": kunden}, *[200] * len(BODIES))
        self.assertSucceeded(result, b"200\n" * len(BODIES))
        self.assertEqual(len(server.requests), len(BODIES))
        for (case, _, body), request in zip(BODIES, server.requests):
            with self.subTest(case):
                self.assertEqual(request.request_line, f"POST {ENDPOINT} HTTP/1.1")
                self.assertEqual(request.body, body)
                self.assertEqual(request.header("Content-Length"), str(len(body)))
                self.assertIsNone(request.header("Transfer-Encoding"))

    def test_invalid_utf8_is_sent_as_replacement_character(self):
        server, result = self.register(b'{"kunden": [{"ort": "M\xfcnchen"}]}', 200)
        self.assertSucceeded(result, b"200\n")
        self.assertEqual(server.requests[0].body, b"kuort=M%EF%BF%BDnchen")

    def test_credentials(self):
        for user, password, authorization in CREDENTIALS:
            with self.subTest(user=user, password=password):
                server, result = self.register(customers({"vorname": "Eva"}), 200,
                                               user=user, password=password)
                self.assertSucceeded(result, b"200\n")
                self.assertEqual(server.requests[0].header("Authorization"), authorization)

    def test_host_field_follows_the_endpoint(self):
        # (address listened on, host written, zeros written before the port)
        cases = [("127.0.0.1", None, ""), ("::1", None, ""), ("127.0.0.1", "localhost", ""),
                 ("127.0.0.1", None, "000")]
        for listen, name, zeros in cases:
            with self.subTest(listen=listen, name=name, zeros=zeros):
                server = self.serve(200, host=listen)
                url = server.url(host=name).replace(f":{server.port}/", f":{zeros}{server.port}/")
                result = self.run_tool(customers({"vorname": "Eva"}), self.settings(url=url))
                self.assertSucceeded(result, b"200\n")
                host = url.split("/")[2]
                self.assertEqual(server.requests[0].header("Host"), host)

    def test_userinfo_in_the_endpoint_is_not_sent_as_host(self):
        server = self.serve(200)
        url = server.url(userinfo="jemand:anders")
        result = self.run_tool(customers({"vorname": "Eva"}), self.settings(url=url))
        self.assertSucceeded(result, b"200\n")
        request = server.requests[0]
        self.assertEqual(request.request_line, f"POST {ENDPOINT} HTTP/1.1")
        self.assertEqual(request.header("Host"), f"127.0.0.1:{server.port}")
        # The configured credentials are the ones sent.
        self.assertEqual(request.header("Authorization"), basic(self.USER, self.PASSWORD))

    def test_proxy_variables_do_not_apply_to_loopback(self):
        for variable in ("HTTP_PROXY", "http_proxy"):
            for name in (None, "localhost"):
                with self.subTest(variable=variable, name=name):
                    proxy = self.serve(200)
                    server = self.serve(200)
                    env = self.settings(url=server.url(host=name))
                    env[variable] = proxy.url("")
                    result = self.run_tool(customers({"vorname": "Eva"}), env)
                    self.assertSucceeded(result, b"200\n")
                    self.assertEqual(len(server.requests), 1)
                    self.assertEqual(proxy.requests, [])


if __name__ == "__main__":
    harness.main()
