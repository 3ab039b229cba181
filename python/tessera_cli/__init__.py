"""The `tessera` command line: validate a model folder, list its catalog, compile and run queries.

The console script calls `tessera_cli.cli.main`.
"""
