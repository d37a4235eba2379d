"""A private network namespace for the tests that need real network faults.

`enter_private_network()` moves the calling process, before it starts any
thread, into a network namespace of its own with only a loopback interface up:
its servers, its nftables rules and the tool it runs live there and vanish
with the process. Nothing is mounted and nothing of the host's network is seen.
`drop(rule)` adds an nftables rule to the namespace's own input chain.
"""

import ctypes
import os
import shutil
import subprocess
import unittest

CLONE_NEWNET = 0x40000000
COMMAND_TIMEOUT = 10
TABLE = "anmelden_faults"


def _run(*command):
    completed = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=COMMAND_TIMEOUT, check=False)
    if completed.returncode != 0:
        raise OSError(f"{' '.join(command)}: {completed.stderr.strip()}")


def enter_private_network():
    """Enters a new network namespace with loopback up and an empty input chain; raises
    unittest.SkipTest, saying why, where this machine cannot make one (not root, no
    unshare, no nft)."""
    if not hasattr(os, "geteuid") or os.geteuid() != 0:
        raise unittest.SkipTest("a private network namespace needs root")
    for tool in ("ip", "nft"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"no {tool} command (iproute2, nftables)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise unittest.SkipTest(f"unshare(CLONE_NEWNET): {os.strerror(ctypes.get_errno())}")
    try:
        _run("ip", "link", "set", "lo", "up")
        _run("nft", "add", "table", "inet", TABLE)
        _run("nft", "add", "chain", "inet", TABLE, "input",
             "{ type filter hook input priority 0; policy accept; }")
    except OSError as error:
        raise unittest.SkipTest(f"cannot set up the private network: {error}") from error


def drop(rule):
    """Drops the packets that `rule` (nft's match syntax, e.g. "tcp dport 8080") selects."""
    _run("nft", "add", "rule", "inet", TABLE, "input", *rule.split(), "drop")
