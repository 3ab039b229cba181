"""PostgreSQL and MariaDB servers for one test session, each in a private temporary directory.

Both listen only on a Unix socket inside that directory (no TCP port), and both are stopped
and removed at the end of the session. Each server runs in the foreground as a child of the
test process and gets SIGTERM from the kernel if that process dies (`setpriv --pdeathsig`), so
a test run that is killed leaves no server behind. PostgreSQL refuses to run as root, so when
the tests run as root its files and process belong to the unprivileged user `nobody`. A
server that cannot start raises `ServerError` with the tail of its log: the tests that need
it fail.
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
from collections.abc import Callable, Iterator

# Ends the server when the process that started it dies.
DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "TERM", "--"]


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


@contextlib.contextmanager
def _foreground(args: list[str], *, cwd: pathlib.Path, log: pathlib.Path, what: str,
                ready: Callable[[], bool]) -> Iterator[None]:  # fmt: skip
    """Runs a server until the block ends; `ready` is polled for up to 60 s."""
    with log.open("ab") as out:
        try:
            process = subprocess.Popen([*DIE_WITH_PARENT, *args], cwd=cwd, stdout=out, stderr=subprocess.STDOUT)
        except OSError as error:
            raise ServerError(f"{what} could not be started: {error}") from error
    try:
        deadline = time.monotonic() + 60
        while not ready():
            if process.poll() is not None:
                raise ServerError(f"{what} exited with {process.returncode}:\n{_tail(log)}")
            if time.monotonic() > deadline:
                raise ServerError(f"{what} was not ready within 60 s:\n{_tail(log)}")
            time.sleep(0.1)
        yield
    finally:
        process.terminate()
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def postgres_bin_dir() -> pathlib.Path:
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"), key=lambda p: int(p.split("/")[4]))
    if found:
        return pathlib.Path(found[-1]).parent
    postgres = shutil.which("postgres")
    if postgres is None:
        raise ServerError(
            "PostgreSQL server binaries not found (no /usr/lib/postgresql/*/bin/postgres and no postgres on PATH); "
            "run scripts/install-system-deps.sh"
        )
    return pathlib.Path(postgres).parent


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

    def ready() -> bool:
        probe = subprocess.run([str(bin_dir / "pg_isready"), "-q", "-h", str(root)], check=False)
        return probe.returncode == 0

    try:
        _run(
            [*as_user, str(bin_dir / "initdb"), "-D", str(data), "-U", "postgres", "-A", "trust", "-E", "UTF8",
             "--locale=C.UTF-8", "--no-sync"],
            log=root / "initdb.log", what="initdb", cwd=root,
        )  # fmt: skip
        with _foreground(
            [*as_user, str(bin_dir / "postgres"), "-D", str(data), "-k", str(root), "-c", "listen_addresses=",
             "-c", "fsync=off", "-c", "full_page_writes=off", "-c", "timezone=UTC"],
            cwd=root, log=root / "server.log", what="postgres", ready=ready,
        ):  # fmt: skip
            yield {"host": str(root), "user": "postgres", "dbname": "postgres"}
    except ServerError as error:
        raise ServerError(f"PostgreSQL could not start: {error}") from error
    finally:
        shutil.rmtree(root, ignore_errors=True)


@contextlib.contextmanager
def mariadb_server() -> Iterator[dict]:
    """Yields connection keywords (unix_socket, user) and, under "tzinfo_sql", the time-zone tables' SQL."""
    server = shutil.which("mariadbd") or shutil.which("mariadbd", path="/usr/sbin:/usr/local/sbin")
    install = shutil.which("mariadb-install-db")
    tzinfo = shutil.which("mariadb-tzinfo-to-sql") or shutil.which("mysql_tzinfo_to_sql")
    if server is None or install is None:
        raise ServerError(
            "MariaDB server binaries not found (mariadbd, mariadb-install-db); run scripts/install-system-deps.sh"
        )
    root = pathlib.Path(tempfile.mkdtemp(prefix="tessera-mariadb-"))
    user = pwd.getpwuid(os.geteuid()).pw_name
    data = root / "data"
    sock = root / "mariadb.sock"
    try:
        _run(
            [install, "--no-defaults", f"--datadir={data}", f"--user={user}",
             "--auth-root-authentication-method=normal", "--skip-test-db", "--skip-name-resolve"],
            log=root / "install.log", what="mariadb-install-db", cwd=root,
        )  # fmt: skip
        with _foreground(
            [server, "--no-defaults", f"--datadir={data}", f"--socket={sock}", "--skip-networking", f"--user={user}",
             f"--pid-file={root / 'server.pid'}", "--skip-log-bin", "--innodb-buffer-pool-size=64M",
             "--innodb-flush-log-at-trx-commit=0", "--default-time-zone=+00:00", "--character-set-server=utf8mb4"],
            cwd=root, log=root / "server.log", what="mariadbd", ready=sock.exists,
        ):  # fmt: skip
            tz_sql = None
            if tzinfo is not None and pathlib.Path("/usr/share/zoneinfo").is_dir():
                tz_sql = subprocess.run(
                    [tzinfo, "/usr/share/zoneinfo"], capture_output=True, text=True, check=False, timeout=120
                ).stdout
            yield {"unix_socket": str(sock), "user": "root", "tzinfo_sql": tz_sql}
    except ServerError as error:
        raise ServerError(f"MariaDB could not start: {error}") from error
    finally:
        shutil.rmtree(root, ignore_errors=True)
