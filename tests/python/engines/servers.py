"""PostgreSQL and MariaDB servers for one test session, each in a private temporary directory.

Both listen only on a Unix socket inside that directory (no TCP port), and both are stopped
and removed at the end of the session. PostgreSQL refuses to run as root, so when the tests
run as root its files and process belong to the unprivileged user `nobody`. A server that
cannot start raises `ServerError` with the tail of its log: the tests that need it fail.
"""

from __future__ import annotations

import contextlib
import glob
import os
import pathlib
import pwd
import shutil
import subprocess
import tempfile
import time
from collections.abc import Iterator


class ServerError(RuntimeError):
    pass


def _tail(path: pathlib.Path, lines: int = 20) -> str:
    try:
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no log)"


def _run(args: list[str], *, log: pathlib.Path, what: str, cwd: pathlib.Path, timeout: float = 120) -> None:
    with log.open("ab") as out:
        try:
            done = subprocess.run(args, stdout=out, stderr=subprocess.STDOUT, cwd=cwd, timeout=timeout, check=False)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise ServerError(f"{what} failed: {error}\n{_tail(log)}") from error
    if done.returncode != 0:
        raise ServerError(f"{what} exited with {done.returncode}:\n{_tail(log)}")


def postgres_bin_dir() -> pathlib.Path:
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), key=lambda p: int(p.split("/")[4]))
    if not found:
        initdb = shutil.which("initdb")
        if initdb is None:
            raise ServerError(
                "PostgreSQL server binaries not found (no /usr/lib/postgresql/*/bin/initdb and no initdb on PATH); "
                "run scripts/install-system-deps.sh"
            )
        return pathlib.Path(initdb).parent
    return pathlib.Path(found[-1]).parent


@contextlib.contextmanager
def postgres_server() -> Iterator[dict]:
    """Yields connection keywords (host = the socket directory, user, dbname)."""
    bin_dir = postgres_bin_dir()
    as_user: list[str] = []
    # As root the server runs as `nobody`, which must reach the directory: /tmp is open to all.
    root = pathlib.Path(tempfile.mkdtemp(prefix="tessera-pg-", dir="/tmp" if os.geteuid() == 0 else None))
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        os.chown(root, nobody.pw_uid, nobody.pw_gid)
        as_user = ["runuser", "-u", "nobody", "--"]
    root.chmod(0o755)
    data = root / "data"
    log = root / "server.log"
    started = False
    try:
        _run(
            [*as_user, str(bin_dir / "initdb"), "-D", str(data), "-U", "postgres", "-A", "trust", "-E", "UTF8",
             "--locale=C.UTF-8", "--no-sync"],
            log=root / "initdb.log", what="initdb", cwd=root,
        )  # fmt: skip
        options = f"-c listen_addresses='' -k {root} -c fsync=off -c full_page_writes=off -c timezone=UTC"
        _run(
            [*as_user, str(bin_dir / "pg_ctl"), "-D", str(data), "-l", str(log), "-w", "-t", "60", "-o", options,
             "start"],
            log=root / "pg_ctl.log", what="pg_ctl start", cwd=root,
        )  # fmt: skip
        started = True
        yield {"host": str(root), "user": "postgres", "dbname": "postgres"}
    except ServerError as error:
        raise ServerError(f"PostgreSQL could not start: {error}\n{_tail(log)}") from error
    finally:
        if started:
            subprocess.run(
                [*as_user, str(bin_dir / "pg_ctl"), "-D", str(data), "-m", "immediate", "-w", "stop"],
                cwd=root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=60,
            )  # fmt: skip
        shutil.rmtree(root, ignore_errors=True)


def _mariadb_binaries() -> tuple[str, str, str | None]:
    server = shutil.which("mariadbd") or shutil.which("mariadbd", path="/usr/sbin:/usr/local/sbin")
    install = shutil.which("mariadb-install-db")
    tzinfo = shutil.which("mariadb-tzinfo-to-sql") or shutil.which("mysql_tzinfo_to_sql")
    if server is None or install is None:
        raise ServerError(
            "MariaDB server binaries not found (mariadbd, mariadb-install-db); run scripts/install-system-deps.sh"
        )
    return server, install, tzinfo


@contextlib.contextmanager
def mariadb_server() -> Iterator[dict]:
    """Yields connection keywords (unix_socket, user) and, under "tzinfo_sql", the time-zone tables' SQL."""
    server, install, tzinfo = _mariadb_binaries()
    root = pathlib.Path(tempfile.mkdtemp(prefix="tessera-mariadb-"))
    user = pwd.getpwuid(os.geteuid()).pw_name
    data = root / "data"
    sock = root / "mariadb.sock"
    log = root / "server.log"
    process: subprocess.Popen | None = None
    try:
        _run(
            [install, "--no-defaults", f"--datadir={data}", f"--user={user}",
             "--auth-root-authentication-method=normal", "--skip-test-db", "--skip-name-resolve"],
            log=root / "install.log", what="mariadb-install-db", cwd=root,
        )  # fmt: skip
        with log.open("ab") as out:
            process = subprocess.Popen(
                [server, "--no-defaults", f"--datadir={data}", f"--socket={sock}", "--skip-networking",
                 f"--user={user}", f"--pid-file={root / 'server.pid'}", f"--log-error={log}", "--skip-log-bin",
                 "--innodb-buffer-pool-size=64M", "--innodb-flush-log-at-trx-commit=0", "--default-time-zone=+00:00",
                 "--character-set-server=utf8mb4"],
                cwd=root, stdout=out, stderr=subprocess.STDOUT,
            )  # fmt: skip
        deadline = time.monotonic() + 60
        while not sock.exists():
            if process.poll() is not None:
                raise ServerError(f"mariadbd exited with {process.returncode}:\n{_tail(log)}")
            if time.monotonic() > deadline:
                raise ServerError(f"mariadbd did not open its socket within 60 s:\n{_tail(log)}")
            time.sleep(0.1)
        tz_sql = None
        if tzinfo is not None and pathlib.Path("/usr/share/zoneinfo").is_dir():
            tz_sql = subprocess.run(
                [tzinfo, "/usr/share/zoneinfo"], capture_output=True, text=True, check=False, timeout=120
            ).stdout
        yield {"unix_socket": str(sock), "user": "root", "tzinfo_sql": tz_sql}
    except ServerError as error:
        raise ServerError(f"MariaDB could not start: {error}") from error
    finally:
        if process is not None:
            process.terminate()
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(root, ignore_errors=True)
