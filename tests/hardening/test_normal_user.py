"""scripts/setup and scripts/tidy run by a real user without root rights.

Run as root, each test makes such a user (and removes it again); otherwise they are skipped.
"""

from __future__ import annotations

import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"

pytestmark = pytest.mark.skipif(os.geteuid() != 0 or not (shutil.which("useradd") and shutil.which("setpriv")),
                                reason="making a normal user for the test needs root, useradd and setpriv")


@pytest.fixture
def user():
    """A fresh user with a home folder of its own, removed afterwards."""
    base = Path(tempfile.mkdtemp(prefix="file-tidy-user-"))
    base.chmod(0o755)
    name = f"ft-hard-{os.getpid()}"
    subprocess.run(["useradd", "--create-home", "--home-dir", str(base / "home"), "--shell", "/bin/sh", name],
                   check=True, capture_output=True, timeout=60)
    try:
        yield pwd.getpwnam(name)
    finally:
        subprocess.run(["userdel", "--remove", name], capture_output=True, timeout=60)
        shutil.rmtree(base, ignore_errors=True)


def run_as(account, *command, cwd=None, path="/usr/bin:/bin"):
    env = {"HOME": account.pw_dir, "PATH": path, "LANG": "C.UTF-8"}
    return subprocess.run(["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}", "--init-groups",
                           "--", *command], cwd=cwd, env=env, capture_output=True, text=True, timeout=120)


def own_clone(account, extra_debian_package=""):
    """The two scripts in a checkout that belongs to the user."""
    clone = Path(account.pw_dir) / "file-tidy"
    (clone / "scripts").mkdir(parents=True)
    setup = (SCRIPTS / "setup").read_text()
    if extra_debian_package:
        setup = setup.replace("DEBIAN_PACKAGES=(\n", f"DEBIAN_PACKAGES=(\n  {extra_debian_package}\n", 1)
    (clone / "scripts" / "setup").write_text(setup)
    shutil.copy(SCRIPTS / "tidy", clone / "scripts" / "tidy")
    for path in (clone, clone / "scripts", *(clone / "scripts").iterdir()):
        os.chown(path, account.pw_uid, account.pw_gid)
        path.chmod(0o755)
    return clone


def test_on_a_checkout_set_up_by_root_tidy_says_what_to_do_instead_of_setting_up(user):
    checkout = Path(tempfile.mkdtemp(prefix="file-tidy-root-checkout-"))
    try:
        checkout.chmod(0o755)
        (checkout / "scripts").mkdir()
        shutil.copy(SCRIPTS / "tidy", checkout / "scripts" / "tidy")
        (checkout / "scripts" / "setup").write_text("#!/bin/sh\ntouch \"$(dirname \"$0\")/../setup-ran\"\n")
        python = checkout / ".venv-3.12" / "bin" / "python"
        python.parent.mkdir(parents=True)
        python.write_text("#!/bin/sh\nexit 0\n")
        python.chmod(0o700)  # root's interpreter: the user cannot run it
        for folder in (checkout / "scripts", checkout / ".venv-3.12", python.parent):
            folder.chmod(0o755)
        (checkout / "scripts" / "setup").chmod(0o755)

        run = run_as(user, str(checkout / "scripts" / "tidy"), "--dry-run", "/srv/inbox")
        assert run.returncode == 1
        assert f"{checkout} was set up by root" in run.stderr
        assert f"git clone {checkout} ~/file-tidy && ~/file-tidy/scripts/tidy --dry-run /srv/inbox" in run.stderr
        assert not (checkout / "setup-ran").exists() and "Setting up" not in run.stderr
    finally:
        shutil.rmtree(checkout, ignore_errors=True)


def test_setup_without_root_names_the_missing_packages_and_the_command(user):
    clone = own_clone(user, extra_debian_package="file-tidy-no-such-package")
    run = run_as(user, "scripts/setup", cwd=clone)
    assert run.returncode == 1
    assert "apt-get update && apt-get install -y file-tidy-no-such-package" in run.stderr
    assert "Installing Debian packages" not in run.stdout + run.stderr
    assert not (clone / ".venv-3.12").exists()


def test_setup_passes_over_interpreters_the_user_cannot_run(user):
    """Root's pyenv on the PATH (as a copied PATH would have it) is unreadable for the user."""
    if any(Path(folder, "python3.12").exists() for folder in ("/usr/bin", "/usr/local/bin")):
        pytest.skip("this machine has a system python3.12: the set-up would go through and build")
    clone = own_clone(user)
    setup = clone / "scripts" / "setup"
    # No Debian packages to check: the interpreter is the point here.
    setup.write_text(setup.read_text().replace("DEBIAN_PACKAGES=(\n", "DEBIAN_PACKAGES=(\n)\nNOT_CHECKED=(\n", 1))
    fake_root_python = Path(tempfile.mkdtemp(prefix="file-tidy-root-python-"))
    try:
        (fake_root_python / "python3.12").write_text("#!/bin/sh\nexit 0\n")
        (fake_root_python / "python3.12").chmod(0o700)
        run = run_as(user, "scripts/setup", cwd=clone, path=f"{fake_root_python}:/usr/bin:/bin")
    finally:
        shutil.rmtree(fake_root_python)
    assert run.returncode == 1
    assert f"no python3.12 that {user.pw_name} can run" in run.stderr
    assert "pyenv install 3.12" in run.stderr
