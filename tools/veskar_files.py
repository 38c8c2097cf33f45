"""The readers of the run files for tools that import them by this name.

They live in the package veskar (python/veskar/files.py); this module only
makes that package importable from a source tree and re-exports the readers.
"""

import os
import sys

_PYTHON = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))), "python")
if os.path.isdir(os.path.join(_PYTHON, "veskar")) and _PYTHON not in sys.path:
    sys.path.insert(0, _PYTHON)

from veskar.files import *  # noqa: E402,F401,F403
from veskar.files import Lines, field, parse_int, parse_real, shown  # noqa: E402,F401
from veskar.runfiles import find_mesh  # noqa: E402,F401
