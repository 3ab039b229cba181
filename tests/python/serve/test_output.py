"""What the server writes besides its answers' contents: JSON bodies, with or without orjson, and
log lines, which wait for the end of the event loop's turn and go out in whole lines."""

from __future__ import annotations

import asyncio
import json
import threading

import pytest

from tessera_serve import log, results


@pytest.fixture(params=["orjson", "standard library"])
def encoder(request, monkeypatch):
    if request.param == "standard library":
        monkeypatch.setattr(results, "_fast_dumps", None)
        monkeypatch.setattr(log, "_fast_dumps", None)
    elif results._fast_dumps is None:
        pytest.skip("orjson is not installed")
    return request.param


@pytest.mark.parametrize(
    "value, expected",
    [
        ({"sql": "SELECT 'é' AS \"x\"", "params": [], "n": 1.5}, b'{"sql":"SELECT \'\xc3\xa9\' AS \\"x\\"","params":[],"n":1.5}'),
        # Past 64 bits (a DuckDB HUGEINT): orjson refuses it, the standard library writes it.
        ({"rows": [[2**70, None]]}, b'{"rows":[[1180591620717411303424,null]]}'),
        ({1: "keys that are not texts"}, b'{"1":"keys that are not texts"}'),
    ],
)  # fmt: skip
def test_json_bodies_are_the_same_with_either_encoder(encoder, value, expected):
    assert results.json_dumps(value) == expected


class Recorder:
    """Standard error for the test: each write as it was made."""

    def __init__(self) -> None:
        self.writes: list[str] = []

    def write(self, text: str) -> int:
        self.writes.append(text)
        return len(text)

    def flush(self) -> None:
        pass


def recording(monkeypatch) -> Recorder:
    """Standard error from here to the end of the test. Set in the test itself: pytest puts its own
    capture back between the fixtures and the test."""
    recorder = Recorder()
    monkeypatch.setattr("sys.stderr", recorder)
    return recorder


def events(text: str) -> list[str]:
    return [json.loads(line)["event"] for line in text.splitlines()]


def test_the_lines_of_a_turn_are_written_together_when_it_ends(monkeypatch, encoder):
    stderr = recording(monkeypatch)

    async def turn() -> None:
        for n in range(3):
            log.emit("request", n=n)
        assert stderr.writes == []
        await asyncio.sleep(0)
        await asyncio.sleep(0)

    asyncio.run(turn())
    assert len(stderr.writes) == 1
    assert [json.loads(line)["n"] for line in stderr.writes[0].splitlines()] == [0, 1, 2]


def test_a_long_turn_is_written_in_whole_lines_a_pipe_keeps_whole(monkeypatch):
    stderr = recording(monkeypatch)

    async def turn() -> None:
        for n in range(1000):
            log.emit("request", n=n, route="/v1/query/saved/{name}", detail="x" * (n % 50))
        # A turn that gathers this much does not wait for its end.
        assert stderr.writes
        await asyncio.sleep(0)
        await asyncio.sleep(0)

    asyncio.run(turn())
    for text in stderr.writes:
        assert text.endswith("\n") and len(text.encode()) <= log.PIPE_BUF
    numbers = [json.loads(line)["n"] for text in stderr.writes for line in text.splitlines()]
    assert numbers == list(range(1000))


def test_a_line_away_from_the_loop_is_written_at_once_after_the_waiting_ones(monkeypatch):
    stderr = recording(monkeypatch)

    async def turn() -> None:
        log.emit("waiting")
        # Another thread, while the loop's turn has not ended: written there and then.
        other = threading.Thread(target=log.emit, args=("from-a-thread",))
        other.start()
        other.join()
        assert events("".join(stderr.writes)) == ["waiting", "from-a-thread"]

    asyncio.run(turn())
    log.emit("stopped")
    assert events("".join(stderr.writes)) == ["waiting", "from-a-thread", "stopped"]
    assert stderr.writes[-1].count("\n") == 1


@pytest.mark.parametrize("value", ["/v1/\udc80", 2**70, "Zürich"])
def test_a_log_line_is_json_whatever_its_values(monkeypatch, encoder, value):
    stderr = recording(monkeypatch)
    log.emit("request", path=value)
    assert json.loads(stderr.writes[0])["path"] == value
