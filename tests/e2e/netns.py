"""A private network namespace for the tests that need real network faults.

`enter_private_network()` moves the calling process, before it starts any
thread, into a network namespace of its own with only a loopback interface up:
its servers, its nftables rules and the tool it runs live there and vanish
with the process. Nothing is mounted and nothing of the host's network is seen.
`drop(rule)` adds an nftables rule to the namespace's own input chain.
`private_mounts(setup)` is the command prefix that runs one command in a mount
namespace of its own, where the shell command `setup` has made its mounts.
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


def private_mounts(setup, *args):
    """The command prefix that runs a command in a mount namespace of its own once the shell
    command `setup` (its arguments `args`, the first as $0) has made its mounts there, as
    (prefix, None); or (None, why) where this machine cannot make one, which a trial run
    shows: inside a chroot whose / is no mount point, unshare cannot make the mounts private
    ("cannot change root filesystem propagation")."""
    prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
              f'{setup} && exec "$@"', *args]
    try:
        trial = subprocess.run([*prefix, "true"], stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=COMMAND_TIMEOUT, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, f"no mount namespace of its own: {error}"
    if trial.returncode != 0:
        return None, f"no mount namespace of its own: {trial.stderr.strip()}"
    return prefix, None
