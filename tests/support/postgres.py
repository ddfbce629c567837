"""A throwaway PostgreSQL server for tests and benchmarks.

initdb into a temporary directory, start on 127.0.0.1 with a free port (as the
`postgres` user when running as root, since the server refuses to run as root), stop
and remove it at the end. The superuser `postgres` connects without a password over
TCP; every other role authenticates with SCRAM-SHA-256. The server preloads TimescaleDB
(installed by scripts/install-deps.sh), as a TimescaleDB deployment does, with its background
jobs off: tests compress and refresh themselves.
"""

import glob
import os
import shutil
import socket
import subprocess
import tempfile
import time

SUPERUSER = "postgres"

# Background jobs fail on these machines ("cannot drop portal ... while it is being set
# up"), and a test must not depend on when a policy runs.
TIMESCALEDB_SETTINGS = {
    "shared_preload_libraries": "'timescaledb'",
    "timescaledb.max_background_workers": "0",
    "timescaledb.telemetry_level": "off",
}


def _server_bin():
    candidates = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"),
                        key=lambda p: int(p.split("/")[4]) if p.split("/")[4].isdigit() else 0)
    if not candidates:
        raise RuntimeError("no PostgreSQL server under /usr/lib/postgresql (run scripts/install-deps.sh)")
    return os.path.dirname(candidates[-1])


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _clean_env():
    # libpq and the server read PG* variables; keep the caller's out of our cluster. A
    # sanitizer runtime preloaded for the tests must not reach the server's processes.
    dropped = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")
    return {k: v for k, v in os.environ.items() if not k.startswith("PG") and k not in dropped}


class PostgresServer:
    def __init__(self, preload_timescaledb=True):
        self.preload_timescaledb = preload_timescaledb
        self.bindir = _server_bin()
        self.major = self.bindir.split("/")[4]
        self.root = tempfile.mkdtemp(prefix="vaskor-pg-")
        self.datadir = os.path.join(self.root, "data")
        self.logfile = os.path.join(self.root, "server.log")
        self.port = None
        self.as_root = os.geteuid() == 0
        self._databases = 0
        if self.as_root:
            shutil.chown(self.root, user=SUPERUSER, group=SUPERUSER)
            os.chmod(self.root, 0o700)

    # ---- process control

    def _run_as_owner(self, args, **kwargs):
        if self.as_root:
            args = ["runuser", "-u", SUPERUSER, "--"] + args
        return subprocess.run(args, env=_clean_env(), check=True, capture_output=True, text=True, **kwargs)

    def init(self):
        self._run_as_owner([os.path.join(self.bindir, "initdb"), "-D", self.datadir, "-U", SUPERUSER, "-N",
                            "-E", "UTF8", "--locale=C", "-A", "trust"])
        with open(os.path.join(self.datadir, "pg_hba.conf"), "w") as hba:
            hba.write("local all all trust\n"
                      f"host all {SUPERUSER} 127.0.0.1/32 trust\n"
                      "host all all 127.0.0.1/32 scram-sha-256\n")
        settings = {
            "listen_addresses": "'127.0.0.1'",
            "unix_socket_directories": f"'{self.root}'",
            "fsync": "off",
            "synchronous_commit": "off",
            "full_page_writes": "off",
            "password_encryption": "'scram-sha-256'",
        }
        if self.preload_timescaledb:
            settings.update(TIMESCALEDB_SETTINGS)
        self._add_settings(settings)
        if self.as_root:
            shutil.chown(os.path.join(self.datadir, "pg_hba.conf"), user=SUPERUSER, group=SUPERUSER)

    def _add_settings(self, settings):
        path = os.path.join(self.datadir, "postgresql.auto.conf")
        with open(path, "a") as conf:
            for key, value in settings.items():
                conf.write(f"{key} = {value}\n")
        if self.as_root:
            shutil.chown(path, user=SUPERUSER, group=SUPERUSER)

    def start_preloading_timescaledb(self):
        """Restarts a server that did not preload TimescaleDB so that it does."""
        self.stop()
        self._add_settings(TIMESCALEDB_SETTINGS)
        self.preload_timescaledb = True
        self.restart()

    def start(self):
        if not os.path.exists(os.path.join(self.datadir, "PG_VERSION")):
            self.init()
        for attempt in range(5):
            self.port = self.port if (self.port and attempt == 0) else _free_port()
            try:
                self._run_as_owner([os.path.join(self.bindir, "pg_ctl"), "-D", self.datadir, "-l", self.logfile,
                                    "-w", "-t", "60", "-o", f"-p {self.port}", "start"])
                return self
            except subprocess.CalledProcessError:
                if attempt == 4:
                    raise RuntimeError("PostgreSQL did not start:\n" + self.log_tail())
        return self

    def stop(self):
        if os.path.exists(os.path.join(self.datadir, "postmaster.pid")):
            self._run_as_owner([os.path.join(self.bindir, "pg_ctl"), "-D", self.datadir, "-m", "fast", "-w",
                                "stop"])

    def restart(self):
        """Starts the stopped server again on the same port."""
        self._run_as_owner([os.path.join(self.bindir, "pg_ctl"), "-D", self.datadir, "-l", self.logfile, "-w",
                            "-t", "60", "-o", f"-p {self.port}", "start"])

    def destroy(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.root, ignore_errors=True)

    def log_tail(self, lines=30):
        try:
            with open(self.logfile) as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    # ---- connection strings and SQL

    def url(self, dbname="postgres", user=SUPERUSER, password=None):
        auth = user if password is None else f"{user}:{password}"
        return f"postgresql://{auth}@127.0.0.1:{self.port}/{dbname}"

    def keyvalue(self, dbname="postgres", user=SUPERUSER, password=None):
        text = f"host=127.0.0.1 port={self.port} user={user} dbname={dbname}"
        return text if password is None else text + f" password={password}"

    def psql(self, sql, dbname="postgres"):
        """Runs `sql` as the superuser; returns the rows as lists of text fields."""
        out = subprocess.run([os.path.join(self.bindir, "psql"), "-X", "-q", "-A", "-t", "-F", "\x1f",
                              "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", str(self.port), "-U", SUPERUSER,
                              "-d", dbname, "-c", sql],
                             env=_clean_env(), check=True, capture_output=True, text=True).stdout
        return [line.split("\x1f") for line in out.splitlines() if line]

    def scalar(self, sql, dbname="postgres"):
        rows = self.psql(sql, dbname)
        return rows[0][0] if rows else None

    def create_database(self, owner=SUPERUSER):
        self._databases += 1
        name = f"vaskor_test_{os.getpid()}_{self._databases}"
        self.psql(f'CREATE DATABASE "{name}" OWNER "{owner}"')
        return name

    def drop_database(self, name):
        self.psql(f'DROP DATABASE IF EXISTS "{name}" WITH (FORCE)')

    def create_role(self, name, password, superuser=False):
        options = "SUPERUSER" if superuser else "NOSUPERUSER"
        self.psql(f"CREATE ROLE \"{name}\" LOGIN {options} PASSWORD '{password}'")

    def create_plain_database(self, role="plain_user", password="plain-secret-1"):
        """A new database where `role` (made on first use) may create tables but not the
        TimescaleDB extension, which is trusted, so any role with CREATE on the database
        could: what a store sees of a server without TimescaleDB. Returns the database's
        name and URL."""
        if not self.scalar(f"SELECT 1 FROM pg_roles WHERE rolname = '{role}'"):
            self.create_role(role, password)
        name = self.create_database()
        self.psql(f'GRANT CREATE ON SCHEMA public TO "{role}"', name)
        return name, self.url(name, role, password)

    def wait_until(self, predicate, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        return predicate()
