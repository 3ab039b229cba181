"""What a server is started with: the options of `tessera serve`, in one frozen record.

With several workers, uvicorn starts each worker as a new process that builds the application
from an import string; the settings reach it as JSON in an environment variable. The bearer
token never does: each process reads it from `TESSERA_TOKEN` itself.
"""

from __future__ import annotations

import dataclasses
import json
import os

from tessera_cli.engines import Target

SETTINGS_VARIABLE = "TESSERA_SERVE_SETTINGS"
TOKEN_VARIABLE = "TESSERA_TOKEN"

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 8080
DEFAULT_TIMEOUT = 30.0
DEFAULT_MAX_BODY = 1024 * 1024
DEFAULT_RELOAD_INTERVAL = 1.0


@dataclasses.dataclass(frozen=True)
class Settings:
    model: str
    target: Target = Target()
    host: str = DEFAULT_HOST
    port: int = DEFAULT_PORT
    workers: int = 1
    timeout: float = DEFAULT_TIMEOUT  # seconds a statement may run before it is cancelled
    max_body: int = DEFAULT_MAX_BODY  # bytes of a request body
    cors_origins: tuple[str, ...] = ()
    reload_interval: float = DEFAULT_RELOAD_INTERVAL  # seconds between looks at the model folder

    def to_json(self) -> str:
        return json.dumps(dataclasses.asdict(self))

    @classmethod
    def from_json(cls, text: str) -> Settings:
        fields = json.loads(text)
        fields["target"] = Target(**fields["target"])
        fields["cors_origins"] = tuple(fields["cors_origins"])
        return cls(**fields)

    @classmethod
    def from_environment(cls) -> Settings:
        text = os.environ.get(SETTINGS_VARIABLE)
        if text is None:
            raise RuntimeError(f"{SETTINGS_VARIABLE} is not set: start the server with `tessera serve`")
        return cls.from_json(text)


def token_from_environment() -> str | None:
    """The bearer token every /v1 request must carry, or None when none is set."""
    token = os.environ.get(TOKEN_VARIABLE, "")
    return token or None
