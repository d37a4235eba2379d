"""The Debian package that scripts/package leaves in build/: what lintian says of
it, its fields and files, its manual page, and the tool unpacked from it at work
against the stand-in registration service.

  python3 tests/package/test_package.py   (after scripts/package)

The package is build/anmelden_<version>_<arch>.deb, or the file ANMELDEN_PACKAGE
names.
"""

import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

from harness import (ENDPOINT, REPO, USER_AGENT, E2ETestCase, customers,  # noqa: E402
                     project_version, run_tool)
from test_registration_service import EXAMPLE_ROWS, PASSWORD, USER, Service  # noqa: E402

TIMEOUT = 120  # seconds for lintian and each other tool run here


def package_path():
    named = os.environ.get("ANMELDEN_PACKAGE")
    if named:
        return pathlib.Path(named)
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True, timeout=TIMEOUT).stdout.strip()
    return REPO / "build" / f"anmelden_{project_version()}_{arch}.deb"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT, check=False)


def library_package(soname):
    """The package that holds the shared library soname of this machine's architecture."""
    multiarch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                               text=True, check=True, timeout=TIMEOUT).stdout.strip()
    found = run("dpkg-query", "-S", f"*/{multiarch}/{soname}")
    if found.returncode != 0:
        raise RuntimeError(f"no package holds {soname}: {found.stderr}")
    return found.stdout.splitlines()[0].split(":", 1)[0]


class PackageTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = package_path()
        if not cls.package.is_file():
            raise RuntimeError(f"no package at {cls.package} (run scripts/package)")
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="anmelden-package-"))
        unpacked = run("dpkg-deb", "-x", str(cls.package), str(cls.root))
        if unpacked.returncode != 0:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise RuntimeError(f"dpkg-deb -x failed: {unpacked.stderr}")
        # The tool the e2e helpers run is the one out of the package.
        cls.saved_binary = os.environ.get("ANMELDEN_BINARY")
        os.environ["ANMELDEN_BINARY"] = str(cls.root / "usr" / "bin" / "anmelden")

    @classmethod
    def tearDownClass(cls):
        if cls.saved_binary is None:
            os.environ.pop("ANMELDEN_BINARY", None)
        else:
            os.environ["ANMELDEN_BINARY"] = cls.saved_binary
        shutil.rmtree(cls.root, ignore_errors=True)

    def field(self, name):
        shown = run("dpkg-deb", "-f", str(self.package), name)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return shown.stdout.strip()

    def test_lintian_finds_neither_errors_nor_warnings(self):
        checked = run("lintian", "--fail-on", "error,warning", str(self.package))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_fields(self):
        self.assertEqual(self.field("Package"), "anmelden")
        self.assertEqual(self.field("Version"), project_version())
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 1, "a short and a long description")
        # The libraries come from dpkg-shlibdeps, with their minimum versions,
        # by the names of the packages that hold them on the build machine
        # (libcurl4 and libssl3 on Debian 12, libcurl4t64 and libssl3t64 on
        # Debian 13); libcurl's version is the one the build requires, not the
        # oldest that has the symbols the tool calls.
        entries = self.field("Depends").split(", ")
        depends = [entry.split(" ", 1)[0] for entry in entries]
        libraries = {name: library_package(name)
                     for name in ("libc.so.6", "libcurl.so.4", "libssl.so.3", "libidn2.so.0")}
        for needed in ["ca-certificates", *libraries.values()]:
            self.assertIn(needed, depends)
        libcurl = libraries["libcurl.so.4"]
        self.assertEqual([entry for entry in entries if entry.startswith(libcurl + " ")],
                         [f"{libcurl} (>= 7.88.0)"])

    def test_files(self):
        files = sorted(str(path.relative_to(self.root)) for path in self.root.rglob("*")
                       if not path.is_dir())
        self.assertEqual(files, [
            "usr/bin/anmelden",
            "usr/share/doc/anmelden/README.md",
            "usr/share/doc/anmelden/changelog.gz",
            "usr/share/doc/anmelden/copyright",
            "usr/share/man/man1/anmelden.1.gz",
        ])
        changelog = gzip.decompress(
            (self.root / "usr/share/doc/anmelden/changelog.gz").read_bytes()).decode("utf-8")
        self.assertTrue(changelog.startswith(f"anmelden ({project_version()}) "),
                        "the changelog's first entry is the package's version")

    def test_manual_page(self):
        page = self.root / "usr/share/man/man1/anmelden.1.gz"
        linted = run("mandoc", "-T", "lint", "-W", "warning", str(page))
        self.assertEqual((linted.returncode, linted.stdout + linted.stderr), (0, ""))
        shown = run("mandoc", "-T", "ascii", str(page))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        text = re.sub(r".\x08", "", shown.stdout)
        self.assertIn(f"anmelden {project_version()}", text.splitlines()[-1])
        self.assertIn(f"User-Agent: {USER_AGENT}", re.sub(r"\s+", " ", text))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES",
                        "EXIT STATUS", "EXAMPLES", "DIAGNOSTICS", "CAVEATS", "SECURITY"):
            self.assertIn(f"\n{section}\n", text)

    def test_unpacked_tool_registers_the_example_customers(self):
        directory = tempfile.mkdtemp(prefix="anmelden-service-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        service = Service(directory)
        self.addCleanup(service.stop)
        self.assertIsNotNone(service.port, "the service did not start")
        workdir = self.workdir((REPO / "examples" / "config.json").read_bytes())
        env = {"ANMELDEN_URL": service.url(), "ANMELDEN_USER": USER,
               "ANMELDEN_PASSWORD": PASSWORD}
        self.assertSucceeded(run_tool(workdir, env), b"200\n200\n200\n")
        self.assertEqual(service.rows(), list(enumerate(EXAMPLE_ROWS, start=1)))

    def test_unpacked_tool_names_its_version(self):
        server, result = self.register(customers({"vorname": "A"}), 200)
        self.assertSucceeded(result, b"200\n")
        self.assertEqual((server.requests[0].target, server.requests[0].header("User-Agent")),
                         (ENDPOINT, USER_AGENT))


if __name__ == "__main__":
    unittest.main()
