"""PostgreSQL connection strings in messages, with every secret they hold written as ***.

The string is read by libpq's own parser (through psycopg), so a secret is found in every
spelling libpq accepts: keyword or URL form, quoted or percent-encoded, under an encoded
parameter name. Nothing here matches secrets by patterns.
"""

from __future__ import annotations

import re
import urllib.parse

from tessera_cli.errors import CliError, check_utf8

MASK = "***"
# libpq marks its password-like options with the display character "*"; the SCRAM keys are
# marked as debug options but are as secret as a password.
_SCRAM_KEYS = frozenset({"scram_client_key", "scram_server_key"})
_QUOTED = re.compile(r'"([^"]*)"')


def secret_keywords() -> frozenset[str]:
    from psycopg import pq

    starred = {o.keyword.decode() for o in pq.Conninfo.get_defaults() if o.dispchar == b"*"}
    return frozenset(starred) | _SCRAM_KEYS


def option_names() -> frozenset[str]:
    from psycopg import pq

    return frozenset(o.keyword.decode() for o in pq.Conninfo.get_defaults())


def parse(dsn: str) -> dict[str, str]:
    """The options of the connection string as libpq reads it; a string it refuses is an error
    whose message shows no part of the string but option names."""
    import psycopg
    from psycopg.conninfo import conninfo_to_dict

    check_utf8("--dsn", dsn)
    try:
        return {key: str(value) for key, value in conninfo_to_dict(dsn).items()}
    except psycopg.Error as error:
        names = option_names()
        reason = _QUOTED.sub(lambda m: m.group(0) if m.group(1) in names or m.group(1) == "=" else f'"{MASK}"', str(error))
        raise CliError(f"--dsn is not a valid connection string: {reason.strip()}") from None


def secrets(options: dict[str, str]) -> list[str]:
    keys = secret_keywords()
    return [value for key, value in options.items() if key in keys and value]


def masked_options(options: dict[str, str]) -> str:
    """The options as a keyword string, secrets written as ***."""
    from psycopg.conninfo import make_conninfo

    keys = secret_keywords()
    return make_conninfo("", **{key: MASK if key in keys else value for key, value in options.items()})


def masked(message: str, dsn: str, options: dict[str, str]) -> str:
    """The message with the connection string and each secret, in any spelling, written as ***."""
    message = message.replace(dsn, masked_options(options))
    spellings = set()
    for secret in secrets(options):
        spellings |= {secret, urllib.parse.quote(secret), urllib.parse.quote(secret, safe="")}
    for spelling in sorted(spellings, key=len, reverse=True):
        message = message.replace(spelling, MASK)
    return message
