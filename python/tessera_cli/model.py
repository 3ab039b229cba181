"""A model folder: the YAML files of each kind, read in sorted path order.

The module names its inputs by source labels ("<view_0>", "<query_2>"); `Model.explain`
replaces them by the paths of the files they stand for, so messages point at a file.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import re
import stat
from collections.abc import Iterator

from tessera_cli.errors import CliError

# File kind (the part before .yml, also the module's label prefix) -> the Model field of its files.
KINDS = {"view": "views", "topic": "topics", "motif": "motifs", "query": "queries"}
SUFFIXES = (".yml", ".yaml")
LABEL = re.compile(r"<(view|topic|motif|query)_(\d+)>")


@dataclasses.dataclass(frozen=True)
class ModelFile:
    path: pathlib.Path  # as the user would write it: the --model folder joined with the relative path
    text: str


@dataclasses.dataclass(frozen=True)
class Model:
    folder: pathlib.Path
    views: list[ModelFile]
    topics: list[ModelFile]
    motifs: list[ModelFile]
    queries: list[ModelFile]

    def texts(self, kind: str) -> list[str]:
        return [f.text for f in self._files(kind)]

    def _files(self, kind: str) -> list[ModelFile]:
        files: list[ModelFile] = getattr(self, KINDS[kind])
        return files

    def explain(self, message: str) -> str:
        """The message with every source label replaced by the path of its file."""

        def path_of(match: re.Match[str]) -> str:
            files = self._files(match.group(1))
            index = int(match.group(2))
            return str(files[index].path) if index < len(files) else match.group(0)

        return LABEL.sub(path_of, message)


def kind_of(name: str) -> str | None:
    """The kind of a file name (`orders.view.yml` is a view), or None for other files."""
    for suffix in SUFFIXES:
        if name.endswith(suffix):
            stem = name[: -len(suffix)]
            for kind in KINDS:
                if stem.endswith("." + kind) and len(stem) > len(kind) + 1:
                    return kind
    return None


def _walk(folder: pathlib.Path) -> Iterator[pathlib.Path]:
    """Every entry under the folder whose name has a model kind, hidden folders skipped."""
    for root, dirs, files in os.walk(folder, onerror=_walk_error, followlinks=False):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files + dirs:
            if kind_of(name) is not None:
                yield pathlib.Path(root) / name


def _walk_error(error: OSError) -> None:
    raise CliError(f"cannot read {error.filename}: {error.strerror}")


def _read(path: pathlib.Path) -> str | None:
    """The file's text; None for a folder that happens to have a model file's name."""
    try:
        info = path.stat()
    except FileNotFoundError:
        raise CliError(f"cannot read {path}: it is a broken symbolic link") from None
    except OSError as error:
        raise CliError(f"cannot read {path}: {error.strerror}") from None
    if stat.S_ISDIR(info.st_mode):
        return None
    if not stat.S_ISREG(info.st_mode):
        raise CliError(f"cannot read {path}: not a regular file")
    try:
        return path.read_text(encoding="utf-8")
    except UnicodeDecodeError as error:
        raise CliError(f"cannot read {path}: not UTF-8 text (byte {error.start})") from None
    except OSError as error:
        raise CliError(f"cannot read {path}: {error.strerror}") from None


def default_model_folder() -> str:
    """The model folder when --model is not given: the current folder if it holds a model file at
    its top level, else its `models/` folder if that does. Nothing else is searched, so a run in
    a home folder or at the root never walks a whole tree."""
    for folder in (".", "models"):
        try:
            with os.scandir(folder) as entries:
                if any(kind_of(entry.name) is not None for entry in entries):
                    return folder
        except OSError:
            continue
    raise CliError(
        "no model files in the current folder or its models/ folder: a model folder holds *.view.yml files "
        "(and *.topic.yml, *.motif.yml, *.query.yml); choose one with --model"
    )


def load_model(folder_text: str) -> Model:
    folder = pathlib.Path(folder_text)
    if not folder.exists():
        raise CliError(f"model folder not found: {folder_text}")
    if not folder.is_dir():
        raise CliError(f"not a folder: {folder_text}")
    found: dict[str, list[ModelFile]] = {kind: [] for kind in KINDS}
    for path in sorted(_walk(folder), key=lambda p: p.relative_to(folder).as_posix()):
        text = _read(path)
        kind = kind_of(path.name)
        if text is not None and kind is not None:
            found[kind].append(ModelFile(path, text))
    if not found["view"]:
        raise CliError(
            f"no view files in {folder_text}: a model folder holds *.view.yml files "
            "(and *.topic.yml, *.motif.yml, *.query.yml); choose one with --model"
        )
    return Model(folder, found["view"], found["topic"], found["motif"], found["query"])
