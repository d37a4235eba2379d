"""The shell lines of the manual, taken from docs/anmelden.1.in as the page shows
them and pasted into a POSIX shell: going on after a run that failed in the middle
against the stand-in service registers exactly the customers still to go, and the
key check prints the keys the tool ignores."""

import os
import re
import shutil
import subprocess
import tempfile

import harness
from harness import REPO, E2ETestCase, binary, tool_environment
from test_registration_service import PASSWORD, USER, Service

MANUAL = REPO / "docs" / "anmelden.1.in"
PAGE_INDENT = " " * 7  # a pasted line comes with the indent the page shows

# The escapes these blocks may hold, and the text the page shows for each.
ROFF_ESCAPES = {"\\e": "\\", "\\(dq": '"', "\\&": ""}

# A list in the spellings the tool takes: a list key that comes twice (the later
# one, with the Kelvin sign and in capitals, holds the list), keys in capitals,
# the long s raw and as an escape, null customers, a null field after its text,
# keys the tool ignores.
CUSTOMER_LIST = (
    '{"kunden": [{"vorname": "alt"}],\n'
    ' "\u212aUNDEN": [\n'
    '  {"Vorname": "K1"},\n'
    '  null,\n'
    '  {"VORNAME": "K3", "\u017ftrasse": "Weg 3"},\n'
    '  {"vorname": "K4", "vorname": null, "PLZ": "01067"},\n'
    '  null,\n'
    '  {"nachnmae": "Weber", "vorname": "K6", "Ge\\u017Fchlecht": "w", "kundennummer": 6}\n'
    ' ],\n'
    ' "other": 1}\n').encode("utf-8")
# The service's rows for these customers, in list order.
ROWS = ['kuvorna="K1"', "", 'kuvorna="K3" kustras="Weg 3"', 'kuvorna="K4" kuplz="01067"', "",
        'kuvorna="K6" kusex="w"']


def literal_blocks():
    """The text of each literal display of the manual, as the page shows it."""
    blocks, lines = [], None
    for line in MANUAL.read_text(encoding="utf-8").splitlines():
        if line.startswith(".Bd -literal"):
            lines = []
        elif line == ".Ed" and lines is not None:
            blocks.append("\n".join(lines) + "\n")
            lines = None
        elif lines is not None:
            for escape, shown in ROFF_ESCAPES.items():
                line = line.replace(escape, shown)
            lines.append(line)
    return blocks


def block_holding(mark):
    found = [block for block in literal_blocks() if mark in block]
    if len(found) != 1:
        raise AssertionError(f"{len(found)} literal displays of the manual hold {mark!r}")
    return found[0]


def pasted(block):
    return "".join(PAGE_INDENT + line + "\n" for line in block.splitlines())


class ManualRecipeTest(E2ETestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="anmelden-recipe-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)

    def shell(self, workdir, lines, env=None):
        """lines run by sh in workdir, the tool on its PATH as anmelden."""
        tools = os.path.join(self.directory, "bin")
        os.makedirs(tools, exist_ok=True)
        if not os.path.exists(os.path.join(tools, "anmelden")):
            os.symlink(binary(), os.path.join(tools, "anmelden"))
        full = tool_environment(env)
        full["PATH"] = tools + os.pathsep + full.get("PATH", os.defpath)
        return subprocess.run(["sh"], input=lines.encode("utf-8"), cwd=workdir, env=full,
                              capture_output=True, timeout=harness.RUN_TIMEOUT, check=False)

    def test_going_on_after_a_failure_registers_each_customer_once(self):
        service = Service(self.directory, options=("--lose-answer", "3"))
        self.addCleanup(service.stop)
        self.assertIsNotNone(service.port, "the service did not start")
        env = {"ANMELDEN_URL": service.url(), "ANMELDEN_USER": USER,
               "ANMELDEN_PASSWORD": PASSWORD}
        workdir = self.workdir(CUSTOMER_LIST)
        with open(workdir / "status.txt", "wb") as status:
            failed = harness.run_tool(workdir, env, stdout=status)
        self.assertEqual(failed.returncode, 2, failed.stderr_text)
        self.assertEqual((workdir / "status.txt").read_bytes(), b"200\n200\n")
        # As the manual says to read the report: the customer its trace names,
        # and the cause that says the request went out, so the service is asked.
        number = int(re.search(r"^anmelden::Summit customer (\d+) of 6$", failed.stderr_text,
                               re.M)[1])
        self.assertEqual(number, 3)
        self.assertIn("had been sent", failed.first_error_line)
        held = [fields for _, fields in service.rows()]
        self.assertEqual(held, ROWS[:3])
        first = number + 1 if len(held) >= number else number

        ran = self.shell(workdir, f"first={first}\n" + pasted(block_holding("rest/config.json")),
                         env)
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr), (0, b"0\n", b""))
        self.assertEqual((workdir / "rest" / "status.txt").read_bytes(), b"200\n200\n200\n")
        self.assertEqual([fields for _, fields in service.rows()], ROWS)

    def test_key_check_prints_the_keys_the_tool_ignores(self):
        workdir = self.workdir(CUSTOMER_LIST)
        ran = self.shell(workdir, pasted(block_holding("ignored.add")))
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        self.assertEqual(ran.stdout, b'"kundennummer"\n"nachnmae"\n"other"\n')


if __name__ == "__main__":
    harness.main()
