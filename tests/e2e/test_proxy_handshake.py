"""A proxy that takes the connection and then never finishes its handshake: the
run gives up on it within the connect limit, with its own cause. Both kinds of
handshake, a CONNECT tunnel and SOCKS5, run side by side, about 30 s."""
# ctest: slow 30

import threading

import harness
from harness import ENDPOINT, E2ETestCase, LoopbackServer, customers

CONNECT_LIMIT_RUN_TIMEOUT = 60
CAUSE = "timed out connecting through the proxy after 30 seconds"


def silent(conn):
    """Takes the connection and reads, but never answers."""
    conn.wait_for_close(CONNECT_LIMIT_RUN_TIMEOUT)


class ProxyHandshakeTest(E2ETestCase):
    def test_proxy_that_never_opens_the_way(self):
        cases = {
            "CONNECT": ("HTTPS_PROXY", "http", f"https://LOCALHOST{ENDPOINT}"),
            "SOCKS5": ("HTTP_PROXY", "socks5", f"http://LOCALHOST{ENDPOINT}"),
        }
        results = {}

        def run(name, variable, scheme, url):
            proxy = LoopbackServer(silent)
            self.addCleanup(proxy.stop)
            env = self.settings(url=url)
            env[variable] = f"{scheme}://127.0.0.1:{proxy.port}"
            results[name] = (url, self.run_tool(customers({"vorname": "Max"}), env,
                                                timeout=CONNECT_LIMIT_RUN_TIMEOUT))

        threads = [threading.Thread(target=run, args=(name, *case)) for name, case in cases.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(CONNECT_LIMIT_RUN_TIMEOUT + 5)
        for name in cases:
            with self.subTest(name):
                url, result = results[name]
                self.assertEqual(result.stdout, b"")
                self.assertFatal(result, f'Post "{url}": {CAUSE}')


if __name__ == "__main__":
    harness.main()
