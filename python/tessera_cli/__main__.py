"""`python -m tessera_cli` runs the command line, as the `tessera` console script does."""

import sys

from tessera_cli.cli import main

# The guard keeps a worker process of `tessera serve --workers N`, which imports this module
# again, from running the command line a second time.
if __name__ == "__main__":
    sys.exit(main())
