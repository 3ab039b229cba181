"""A real `tessera serve` in a subprocess on a free port of 127.0.0.1, and a plain HTTP client.

The server is started as a user starts it (the console script, `--port 0`); its URL comes from
its first log line. Every log line is kept, parsed, for the tests that read the log.
"""

from __future__ import annotations

import dataclasses
import json
import os
import pathlib
import shlex
import signal
import subprocess
import sys
import threading
import urllib.error
import urllib.request
from typing import Any

REPO = pathlib.Path(__file__).resolve().parents[3]
EXAMPLE_MODEL = REPO / "examples" / "model"
EXAMPLE_QUERIES = REPO / "examples" / "queries"
# Generous ceilings for events; no test asserts on a duration.
START_CEILING = 120.0
STOP_CEILING = 30.0


def cli_command() -> list[str]:
    if os.environ.get("TESSERA_CLI"):
        return shlex.split(os.environ["TESSERA_CLI"])
    return [sys.executable, "-m", "tessera_cli"]


def cli_env(extra: dict[str, str] | None = None) -> dict[str, str]:
    env = dict(os.environ)
    paths = [str(REPO / "python")] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else [])
    env["PYTHONPATH"] = os.pathsep.join(paths)
    env.pop("TESSERA_TOKEN", None)
    env.update(extra or {})
    return env


@dataclasses.dataclass
class Answer:
    status: int
    headers: dict[str, str]
    body: bytes

    def json(self) -> Any:
        return json.loads(self.body)

    @property
    def media_type(self) -> str:
        return self.headers.get("content-type", "").split(";")[0].strip()


def call(
    url: str, method: str = "GET", body: bytes | str | dict | None = None, headers: dict[str, str] | None = None,
    timeout: float = 120.0,
) -> Answer:  # fmt: skip
    """One request; any status comes back as an Answer, never as an exception."""
    headers = dict(headers or {})
    data: bytes | None
    if isinstance(body, dict):
        data = json.dumps(body).encode("utf-8")
        headers.setdefault("Content-Type", "application/json")
    elif isinstance(body, str):
        data = body.encode("utf-8")
        headers.setdefault("Content-Type", "application/json")
    else:
        data = body
    request = urllib.request.Request(url, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return Answer(response.status, {k.lower(): v for k, v in response.headers.items()}, response.read())
    except urllib.error.HTTPError as error:
        return Answer(error.code, {k.lower(): v for k, v in error.headers.items()}, error.read())


def kill_session(process: subprocess.Popen) -> None:
    """Kills a process started in a session of its own, and every process of that session."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_server(args: list[str], ceiling: float) -> subprocess.CompletedProcess:
    """`tessera serve` run to its end; past the ceiling it is killed, workers included, and the test fails."""
    process = subprocess.Popen(
        [*cli_command(), "serve", *args], env=cli_env(), cwd=REPO,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
    )  # fmt: skip
    try:
        stdout, stderr = process.communicate(timeout=ceiling)
    except subprocess.TimeoutExpired:
        kill_session(process)
        process.communicate()
        raise
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


class ServerProcess:
    def __init__(self, args: list[str], env: dict[str, str] | None = None) -> None:
        self.args = args
        # A session of its own: a server that has to be killed is killed with its workers.
        self.process = subprocess.Popen(
            [*cli_command(), "serve", "--port", "0", *args], env=cli_env(env), cwd=REPO,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, encoding="utf-8", errors="replace",
            start_new_session=True,
        )  # fmt: skip
        self.lines: list[str] = []
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        try:
            listening = self.wait_for(lambda e: e.get("event") == "listening", START_CEILING)
        except BaseException:
            self.stop()
            raise
        self.url = listening["url"]

    def _read(self) -> None:
        assert self.process.stderr is not None
        for line in self.process.stderr:
            with self._changed:
                self.lines.append(line.rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def events(self) -> list[dict[str, Any]]:
        with self._changed:
            lines = list(self.lines)
        found = []
        for line in lines:
            try:
                value = json.loads(line)
            except ValueError:
                continue
            if isinstance(value, dict):
                found.append(value)
        return found

    def wait_for(self, predicate: Any, ceiling: float = 60.0) -> dict[str, Any]:
        """The first log event that satisfies the predicate, waiting for it up to the ceiling."""
        with self._changed:
            ok = self._changed.wait_for(
                lambda: any(predicate(e) for e in self.events()) or self.process.poll() is not None, ceiling
            )
        for event in self.events():
            if predicate(event):
                return event
        raise AssertionError(
            f"no such log line (server {'ended' if self.process.poll() is not None else 'running'}, "
            f"waited {'fully' if not ok else 'until exit'}):\n" + "\n".join(self.lines[-30:])
        )

    def log_text(self) -> str:
        with self._changed:
            return "\n".join(self.lines)

    def request(self, method: str, path: str, body: Any = None, headers: dict[str, str] | None = None) -> Answer:
        return call(self.url + path, method, body, headers)

    def get(self, path: str, **kwargs: Any) -> Answer:
        return self.request("GET", path, **kwargs)

    def post(self, path: str, body: Any = None, **kwargs: Any) -> Answer:
        return self.request("POST", path, body, **kwargs)

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(STOP_CEILING)
            except subprocess.TimeoutExpired:
                kill_session(self.process)
                self.process.wait()
        self._reader.join(STOP_CEILING)
        return self.process.returncode

    def __enter__(self) -> ServerProcess:
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()
