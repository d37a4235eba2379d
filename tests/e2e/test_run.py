"""The registration run: status lines, the run going on after error statuses, failures
ending it, the customer list failing to load, the settings."""

import gzip
import os

import harness
import libcurl
from harness import (HANG_UP, Answer, E2ETestCase, bodies, closed_port, customers, expected_bodies,
                     numbered, run_tool)

PAGE = b"<html><body>Danke f\xc3\xbcr Ihre Anmeldung</body></html>\n" * 40


# (case, one answer per customer, standard output expected)
STATUS_RUNS = [
    ("200 403 200", [Answer(200, body=PAGE), Answer(403, body=PAGE), Answer(200, body=PAGE)],
     b"200\n403\n200\n"),
    ("500 401 200", [Answer(500, body=PAGE),
                     Answer(401, (("WWW-Authenticate", 'Basic realm="x"'),), b"nein"), 200],
     b"500\n401\n200\n"),
    ("uncommon statuses", [599, 204, 999], b"599\n204\n999\n"),
    ("chunked, gzip and close-delimited answers",
     [Answer(200, (("Transfer-Encoding", "chunked"),), b"5\r\nhallo\r\n0\r\n\r\n",
             content_length=False),
      Answer(201, (("Content-Encoding", "gzip"),), gzip.compress(PAGE)),
      Answer(403, body=PAGE, content_length=False, close=True)],
     b"200\n201\n403\n"),
    ("an interim answer is skipped",
     [Answer(raw=b"HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
      202],
     b"200\n202\n"),
]

# (case, config.json content or None for none, error text or None where only the
# report's form is checked)
LOAD_FAILURES = [
    ("no config.json", None, "open config.json: no such file or directory"),
    ("a byte-order mark", b'\xef\xbb\xbf{"kunden": []}',
     "invalid character '\u00ef' looking for beginning of value"),
    ("an empty file", b"", "unexpected end of JSON input"),
    ("a document cut short", b'{"kunden": [{"vorname": "A"}', "unexpected end of JSON input"),
    ("a type error in the last customer",
     customers({"vorname": "A", "plz": "01067"}, {"vorname": "B", "plz": 1067}),
     "json: cannot unmarshal number into field kunden.plz of type string"),
    ("two documents", b'{"kunden": [{"vorname": "A"}]} {}', None),
]

def forty_with(customer_27):
    """A list of 40 customers, one a line from line 2 on, customer 27 (on line 28)
    written as given."""
    lines = [f'  {{"vorname": "K{n}"}}' for n in range(1, 41)]
    lines[26] = customer_27
    return ("{\"kunden\": [\n" + ",\n".join(lines) + "\n]}\n").encode()


# (case, config.json content, report expected): the trace says where in the file
# and which customer; columns count characters, the escape as it is written.
PLACED_LOAD_FAILURES = [
    ("a syntax error in customer 27 of 40",
     forty_with('  {"vorname": "J\u00fcrgen", "nachname": "M\\u00fcller" "plz": "1"}'),
     "panic: invalid character '\"' after object key:value pair\n\n"
     "anmelden::LoadConfig config.json:28:51, customer 27\nmain\n"),
    ("a number for plz in customer 27 of 40",
     forty_with('  {"vorname": "J\u00fcrgen", "plz": 12345}'),
     "panic: json: cannot unmarshal number into field kunden.plz of type string\n\n"
     "anmelden::LoadConfig config.json:28:32, customer 27\nmain\n"),
    ("a list that is no list", b'{\n  "kunden": "alle"\n}\n',
     "panic: json: cannot unmarshal string into field kunden of type []Kunde\n\n"
     "anmelden::LoadConfig config.json:2:13\nmain\n"),
]

EMPTY_LISTS = [b"{}", b"null", b'{"kunden": []}', b'{"kunden": null}', b' {"andere": [1]}\n']


class RunTest(E2ETestCase):
    def test_every_status_is_printed_and_the_run_goes_on(self):
        for case, answers, stdout in STATUS_RUNS:
            with self.subTest(case):
                server, result = self.register(numbered(len(answers)), *answers)
                self.assertSucceeded(result, stdout)
                self.assertEqual(bodies(server), expected_bodies(len(answers)))

    def test_a_status_below_100_is_printed_where_the_http_library_hands_it_over(self):
        # libcurl 8 hands the status line over, and 007 is printed as the number
        # it is; libcurl 7.88 rejects it before the tool can see it, and the run
        # ends with a report that says so.
        server, result = self.register(numbered(2), 200, Answer("007"))
        if libcurl.version() >= (8, 0, 0):
            self.assertSucceeded(result, b"200\n7\n")
        else:
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stdout, b"200\n")
            self.assertIn(b"a status code below 100", result.stderr)
        self.assertEqual(bodies(server), expected_bodies(2))

    def test_failure_on_the_second_of_three_customers(self):
        cases = [
            ("the connection closes without an answer", [Answer(200, close=True), HANG_UP]),
            ("the connection is refused",
             [Answer(200, close=True, stop_listening=True)]),
        ]
        for case, script in cases:
            with self.subTest(case):
                server, result = self.register(numbered(3), *script)
                self.assertEqual(result.stdout, b"200\n")
                self.assertFatalStartsWith(result, f'Post "{server.url()}": ')
                # The failed request is not sent again, the third customer never.
                self.assertEqual(bodies(server), expected_bodies(len(script)))

    def test_connection_refused(self):
        url = f"http://127.0.0.1:{closed_port()}/adduser.php?domain=Anmeldung&used_table=kunden"
        result = self.run_tool(numbered(2), self.settings(url=url))
        self.assertEqual(result.stdout, b"")
        self.assertFatalStartsWith(result, f'Post "{url}": ')
        self.assertIn("connection refused", result.first_error_line)

    def test_endpoint_that_does_not_parse(self):
        for url in ("http://[::1/adduser.php", "http://127.0.0.1:80x/adduser.php"):
            with self.subTest(url):
                result = self.run_tool(numbered(1), self.settings(url=url))
                self.assertEqual(result.stdout, b"")
                self.assertFatalStartsWith(result, f'parse "{url}": ')

    def test_load_failures_send_nothing(self):
        for case, content, text in LOAD_FAILURES:
            with self.subTest(case):
                server, result = self.register(content, 200, 200)
                self.assertEqual(result.stdout, b"")
                if text is None:
                    self.assertFatalStartsWith(result, "")
                else:
                    self.assertFatal(result, text)
                self.assertEqual(server.requests, [])

    def test_load_failures_say_where_in_the_file(self):
        for case, content, report in PLACED_LOAD_FAILURES:
            with self.subTest(case):
                server, result = self.register(content, 200)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr_text, report)
                self.assertEqual(server.requests, [])

    def test_a_failed_registration_names_its_customer(self):
        # The third of 40 customers gets a redirect without a Location.
        server, result = self.register(numbered(40), 200, 200, 302)
        self.assertEqual(result.stdout, b"200\n200\n")
        self.assertEqual(result.stderr_text,
                         f'panic: Post "{server.url()}": 302 response missing Location header\n\n'
                         "anmelden::Summit customer 3 of 40\nmain after customer 2 of 40\n")
        self.assertEqual(len(server.requests), 3)

    def test_config_json_that_is_a_directory(self):
        workdir = self.workdir()
        (workdir / "config.json").mkdir()
        server = self.serve(200)
        result = run_tool(workdir, self.settings(server))
        self.assertEqual(result.stdout, b"")
        self.assertFatalStartsWith(result, "")
        self.assertEqual(server.requests, [])

    def test_unset_setting_is_reported_before_anything_is_sent(self):
        for variable in ("ANMELDEN_URL", "ANMELDEN_USER", "ANMELDEN_PASSWORD"):
            with self.subTest(variable):
                server = self.serve(200)
                env = self.settings(server)
                env[variable] = None
                result = self.run_tool(numbered(1), env)
                self.assertEqual(result.stdout, b"")
                self.assertFatalStartsWith(result, "")
                self.assertIn(variable, result.first_error_line)
                self.assertEqual(server.requests, [])

    def test_user_name_that_basic_credentials_cannot_carry_is_refused(self):
        cases = [
            ("adm:in", "holds a colon, which Basic credentials cannot carry in a user name"),
            ("adm:geheim", "holds a colon, which Basic credentials cannot carry in a user name"),
            ("adm\nin", "holds a control character"),
            ("admin\x7f", "holds a control character"),
        ]
        for user, reason in cases:
            with self.subTest(user):
                server = self.serve(200)
                result = self.run_tool(numbered(1), self.settings(server, user=user))
                self.assertEqual(result.stdout, b"")
                self.assertFatal(result, f"environment variable ANMELDEN_USER {reason}")
                self.assertNotIn(user.encode(), result.stderr)
                self.assertEqual(server.requests, [])

    def test_empty_list_needs_no_settings(self):
        for content in EMPTY_LISTS:
            with self.subTest(content):
                self.assertSucceeded(self.run_tool(content), b"")

    def test_arguments_are_ignored(self):
        server = self.serve(200)
        result = self.run_tool(numbered(1), self.settings(server),
                               args=["--help", "-v", "andere.json"])
        self.assertSucceeded(result, b"200\n")
        self.assertEqual(bodies(server), expected_bodies(1))

    def test_closed_standard_output_does_not_end_the_run(self):
        server = self.serve(200, 200, 200)
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_tool(numbered(3), self.settings(server), stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual((result.returncode, result.stderr_text), (0, ""))
        self.assertEqual(bodies(server), expected_bodies(3))

    def test_password_in_the_endpoint_is_masked(self):
        port = closed_port()
        url = f"http://jemand:streng-geheim@127.0.0.1:{port}/adduser.php"
        result = self.run_tool(numbered(1), self.settings(url=url))
        self.assertFatalStartsWith(
            result, f'Post "http://jemand:***@127.0.0.1:{port}/adduser.php": ')
        self.assertNoSecret(result, "streng-geheim")

    def test_password_in_an_endpoint_that_does_not_parse_is_not_shown(self):
        result = self.run_tool(numbered(1),
                               self.settings(url="http://jemand:streng-geheim@[::1/adduser.php"))
        self.assertFatalStartsWith(result, "parse ")
        self.assertNoSecret(result, "streng-geheim")


if __name__ == "__main__":
    harness.main()
