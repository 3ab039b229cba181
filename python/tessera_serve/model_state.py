"""The model a server answers from: the texts of its folder, one version at a time.

The module is stateless (texts in, SQL out), so a version is the texts of the folder's files and
what the module said of them when they were checked: their catalog and their warnings.
`ModelHolder` serves one version and swaps in a new one, as a whole, when the folder changes and
the new texts pass the checks; a folder that stops passing keeps the last good version served,
and the holder reports why. A version holds the texts read, validated and joined once as a
`tessera.Model`, which every question of that version is compiled against.
"""

from __future__ import annotations

import dataclasses
import datetime
import hashlib
import json
import os
import pathlib
import tempfile
import threading
import time
from typing import TYPE_CHECKING, Any

import tessera
from tessera_cli.errors import CliError
from tessera_cli.model import Model, kind_of, load_model
from tessera_cli.saved import step_json

if TYPE_CHECKING:
    from tessera import CatalogEntry, CompileResult


class ModelError(Exception):
    """The folder does not give a model that can be served; the message names the file."""


class SavedQueryNotFound(Exception):
    pass


class StderrCapture:
    """The module writes its warnings to standard error at the descriptor. For the length of one
    call, descriptor 2 is pointed at a file of this process and what was written is read back,
    so that warnings reach the response or the log instead of the server's standard error.
    Calls are serialised: the module holds the interpreter lock while it works anyway."""

    def __init__(self) -> None:
        self._file = tempfile.TemporaryFile()
        self._lock = threading.Lock()
        self._written = False

    def __call__(self) -> _Captured:
        return _Captured(self)


class _Captured:
    """One call's capture: a context manager whose value is the lines written meanwhile. A class
    rather than a generator: it is entered on every request, and costs a third as much."""

    __slots__ = ("_capture", "_saved", "lines")

    def __init__(self, capture: StderrCapture) -> None:
        self._capture = capture
        self._saved = -1
        self.lines: list[str] = []

    def __enter__(self) -> list[str]:
        capture = self._capture
        capture._lock.acquire()
        try:
            fd = capture._file.fileno()
            if capture._written:
                os.ftruncate(fd, 0)
                os.lseek(fd, 0, os.SEEK_SET)
                capture._written = False
            self._saved = os.dup(2)
            os.dup2(fd, 2)
        except BaseException:
            capture._lock.release()
            raise
        return self.lines

    def __exit__(self, *exc: object) -> None:
        capture = self._capture
        try:
            os.dup2(self._saved, 2)
            os.close(self._saved)
            fd = capture._file.fileno()
            size = os.lseek(fd, 0, os.SEEK_CUR)
            if size:
                capture._written = True
                text = os.pread(fd, size, 0).decode("utf-8", "replace")
                self.lines.extend(line for line in text.splitlines() if line.strip())
        finally:
            capture._lock.release()


def _unique(lines: list[str]) -> list[str]:
    return list(dict.fromkeys(lines))


@dataclasses.dataclass(frozen=True)
class ModelVersion:
    model: Model
    prepared: tessera.Model  # the texts read, validated and joined once
    version: str  # a short hash of the files' paths and texts
    loaded_at: float
    catalog: list[CatalogEntry]
    warnings: list[str]
    saved_queries: list[str]  # names, in the order of model.queries

    @property
    def file_count(self) -> int:
        return len(self.model.views) + len(self.model.topics) + len(self.model.motifs) + len(self.model.queries)

    def summary(self) -> dict[str, Any]:
        counts: dict[str, int] = {}
        for entry in self.catalog:
            counts[entry["kind"]] = counts.get(entry["kind"], 0) + 1
        return {
            "version": self.version,
            "loaded_at": datetime.datetime.fromtimestamp(self.loaded_at, datetime.UTC).isoformat(timespec="seconds"),
            "files": self.file_count,
            "views": len(self.model.views),
            "dimensions": counts.get("dimension", 0),
            "measures": counts.get("measure", 0),
            "segments": counts.get("segment", 0),
            "topics": len(self.model.topics),
            "motifs": len(self.model.motifs),
            "saved_queries": len(self.model.queries),
        }

    def compile(self, question: str, dialect: str, capture: StderrCapture) -> tuple[CompileResult, list[str]]:
        """The compiled statement and the warnings the module wrote; ValueError with the
        module's message (file paths in place of its source labels) when it refuses."""
        with capture() as warnings:
            try:
                result = self.prepared.compile(question, dialect)
            except ValueError as error:
                raise ValueError(self.model.explain(str(error))) from None
        return result, _unique(warnings)

    def explain(self, question: str, dialect: str, capture: StderrCapture) -> dict[str, Any]:
        """How the module answers the question: its route, and each fact's measures, joins and bridges."""
        with capture():
            try:
                explained = self.prepared.explain(question, dialect)
            except ValueError as error:
                raise ValueError(self.model.explain(str(error))) from None
        return dict(explained)

    def saved_question(self, name: str, step: str | None, capture: StderrCapture) -> str:
        """The query JSON of a saved query (of its step): CliError when the step is not there,
        ValueError with the module's message when the module refuses."""
        if name not in self.saved_queries:
            raise SavedQueryNotFound(name)
        with capture():
            try:
                return step_json(self.prepared.saved_query(name), step)
            except ValueError as error:
                raise ValueError(self.model.explain(str(error))) from None


def _fingerprint(folder: str) -> tuple[tuple[str, int, int, int], ...]:
    """Path, size, modification time and inode of every model file: a change to any of them
    (an editor that writes a new file and renames it changes the inode) means a new look."""
    root = pathlib.Path(folder)
    if not root.is_dir():
        raise CliError(f"model folder not found: {folder}")
    found = []
    for base, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in files + dirs:
            if kind_of(name) is None:
                continue
            path = pathlib.Path(base) / name
            try:
                info = path.stat()
            except OSError:
                info = None
            relative = path.relative_to(root).as_posix()
            stamp = (info.st_size, info.st_mtime_ns, info.st_ino) if info is not None else (-1, -1, -1)
            found.append((relative, *stamp))
    return tuple(sorted(found))


def load_version(folder: str, capture: StderrCapture) -> ModelVersion:
    """Reads the folder and checks it as `tessera validate` does; ModelError if it fails."""
    try:
        model = load_model(folder)
    except CliError as error:
        raise ModelError(error.message) from None
    views, topics, motifs, queries = (model.texts(k) for k in ("view", "topic", "motif", "query"))
    with capture() as warnings:
        try:
            tessera.check_model(views, topics, motifs, queries)
        except ValueError as error:
            raise ModelError(model.explain(str(error))) from None
    with capture():  # the check wrote the model's warnings already
        prepared = tessera.Model(views, topics, motifs, queries)
    catalog = prepared.catalog()
    digest = hashlib.sha256()
    for kind, files in (("view", model.views), ("topic", model.topics), ("motif", model.motifs), ("query", model.queries)):
        for f in files:
            digest.update(json.dumps([kind, str(f.path), f.text]).encode("utf-8"))
    saved = [entry["name"] for entry in catalog if entry["kind"] == "saved_query"]
    return ModelVersion(model, prepared, digest.hexdigest()[:12], time.time(), catalog, _unique(warnings), saved)


@dataclasses.dataclass(frozen=True)
class ModelProblem:
    message: str
    since: float

    def describe(self) -> dict[str, str]:
        return {
            "detail": self.message,
            "since": datetime.datetime.fromtimestamp(self.since, datetime.UTC).isoformat(timespec="seconds"),
        }


class ModelHolder:
    """The version being served, and the reason the folder's newest texts are not, if they are not."""

    def __init__(self, folder: str, capture: StderrCapture) -> None:
        self.folder = folder
        self._capture = capture
        self._seen = _fingerprint(folder)
        self.current = load_version(folder, capture)
        self.problem: ModelProblem | None = None

    def refresh(self, force: bool = False) -> str | None:
        """Looks at the folder; on a change, reads and checks it. Returns "reloaded", "failed"
        or None when nothing changed."""
        try:
            seen = _fingerprint(self.folder)
        except CliError as error:
            return self._fail(error.message)
        if seen == self._seen and not force:
            return None
        self._seen = seen
        try:
            version = load_version(self.folder, self._capture)
        except ModelError as error:
            return self._fail(str(error))
        self.problem = None
        if version.version == self.current.version:
            return None
        self.current = version  # one assignment: a request sees the old version or the new one
        return "reloaded"

    def _fail(self, message: str) -> str | None:
        if self.problem is not None and self.problem.message == message:
            return None
        self.problem = ModelProblem(message, time.time())
        return "failed"
