"""A statement is ended on its engine by an interrupt that is sent again until it takes: one that
lands before the engine has started the statement (a busy machine) ends nothing."""

import threading

import pytest

from tessera_cli.runner import StatementTimeout, run_cancellable


class Statement:
    """Runs until interrupted; the first `lost` interrupts find nothing started and are lost."""

    def __init__(self, lost):
        self.lost = lost
        self.interrupts = 0
        self.ended = threading.Event()

    def run(self):
        if not self.ended.wait(60):
            return "ran to its end"
        raise RuntimeError("INTERRUPT Error: Interrupted!")

    def interrupt(self):
        self.interrupts += 1
        if self.interrupts > self.lost:
            self.ended.set()


@pytest.mark.parametrize("lost", [0, 1, 5])
def test_a_timeout_interrupts_until_the_statement_ends(lost):
    statement = Statement(lost)
    with pytest.raises(StatementTimeout, match="ran longer than --timeout 0.01 s"):
        run_cancellable(statement.run, statement.interrupt, 0.01)
    assert statement.interrupts == lost + 1


@pytest.mark.parametrize(
    "run, outcome",
    [(lambda: 42, 42), (lambda: [1, 2], [1, 2])],
    ids=["a number", "rows"],
)  # fmt: skip
def test_a_statement_that_ends_gives_its_result(run, outcome):
    assert run_cancellable(run, lambda: None, None) == outcome
    assert run_cancellable(run, lambda: None, 30) == outcome


def test_an_engine_failure_reaches_the_caller():
    def fail():
        raise ValueError("no such table")

    with pytest.raises(ValueError, match="no such table"):
        run_cancellable(fail, lambda: None, 30)
