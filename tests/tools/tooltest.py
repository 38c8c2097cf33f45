"""Helpers shared by the tests of the post-processing and ensemble tools."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("VESKAR_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(ROOT, "tools")
DATA = os.path.join(HERE, "data")
PYTHON = "/usr/bin/python3"
sys.path.insert(0, TOOLS)

SKIP = 77  # the exit status ctest reports as a skipped test


def require(module, package):
    """Exits with the skip status when a Debian package is missing."""
    try:
        __import__(module)
    except ImportError:
        print(f"skipped: {package} is not installed (apt-get install {package})")
        sys.exit(SKIP)


def veskar_binary():
    """The simulator built with the tests, or None."""
    exe = os.environ.get("VESKAR_BINARY", "")
    return exe if exe and os.access(exe, os.X_OK) else None


def run_tool(name, *args, cwd=None, env=None):
    """Runs tools/<name> with /usr/bin/python3; returns the completed process."""
    return subprocess.run([PYTHON, os.path.join(TOOLS, name), *args], cwd=cwd,
                          capture_output=True, text=True, env=env, timeout=600)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="veskar-tools-")
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def data(self, name):
        return os.path.join(DATA, name)
