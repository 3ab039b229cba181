"""Writes the `tessera` console script of pyproject.toml for the build tree.

    python scripts/write-cli-shim.py OUT BUILD_DIR PACKAGE_DIR

`pip install .` writes the same script into the environment's bin folder; this one runs the
entry point with the module of BUILD_DIR and the command line's package from PACKAGE_DIR, so
`make demo` and the tests drive the command as a user would, without installing anything.
"""

import os
import pathlib
import sys
import tomllib

out, build_dir, package_dir = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
project = tomllib.loads((pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml").read_text())["project"]
module, _, function = project["scripts"]["tessera"].partition(":")
out.parent.mkdir(parents=True, exist_ok=True)
out.write_text(
    f"#!{sys.executable}\n"
    "# Written by scripts/write-cli-shim.py from the console script of pyproject.toml.\n"
    "import sys\n"
    f"sys.path[:0] = [{str(build_dir)!r}, {str(package_dir)!r}]\n"
    f"from {module} import {function}\n"
    # Worker processes of `tessera serve --workers N` import this script again: run nothing then.
    "if __name__ == '__main__':\n"
    f"    sys.exit({function}())\n",
    encoding="utf-8",
)
os.chmod(out, 0o755)
