"""pendrel: shrink the tool outputs coding agents send to language models.

The work is done by the native module :mod:`pendrel._core`; this package adds
the command line (``python -m pendrel``) and re-exports every public class
and function of the module under the same name.
"""

from pendrel import _core
from pendrel._core import *  # noqa: F401,F403  (the module's public names, see __all__)

__all__ = [name for name in vars(_core) if not name.startswith("_")]
