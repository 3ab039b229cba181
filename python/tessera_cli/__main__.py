"""`python -m tessera_cli` runs the command line, as the `tessera` console script does."""

import sys

from tessera_cli.cli import main

sys.exit(main())
