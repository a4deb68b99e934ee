import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from lib.plan.model import Operation, new_plan, target_path
from trees import inventory, make_files


def mount_tmpfs(folder: Path, size: str) -> bool:
    if os.geteuid() != 0 or shutil.which("mount") is None:
        return False
    folder.mkdir(parents=True, exist_ok=True)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)],
                            capture_output=True)
    return result.returncode == 0


def unmount(folder: Path) -> None:
    subprocess.run(["umount", str(folder)], check=True)


def try_tag(path: Path) -> bool:
    """Sets an extended attribute where the file system allows it (creating the file)."""
    path.touch()
    try:
        os.setxattr(path, "user.file-tidy", b"blue")
        return True
    except OSError:
        return False


@pytest.fixture
def other_file_system(tmp_path):
    """A folder on another file system than tmp_path: a tmpfs this test mounts, else /dev/shm."""
    mounted = tmp_path / "mnt"
    if mount_tmpfs(mounted, "64m"):
        yield mounted
        unmount(mounted)
        return
    shm = Path("/dev/shm")
    if not (shm.is_dir() and os.access(shm, os.W_OK) and os.stat(shm).st_dev != os.stat(tmp_path).st_dev):
        pytest.skip("cannot mount a tmpfs (not root) and /dev/shm is not another file system")
    folder = Path(tempfile.mkdtemp(prefix="file-tidy-plan-", dir=shm))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def test_moves_across_file_systems_are_verified_journaled_and_undone(tmp_path, other_file_system, journal):
    source_root, output = tmp_path / "in", other_file_system / "out"
    files = make_files(source_root, 4)
    sparse = source_root / "disk.img"
    with open(sparse, "wb") as handle:
        handle.seek(32 << 20)
        handle.write(b"tail")
    project = source_root / "project"
    make_files(project / "deep" / "er", 2)
    (project / "link").symlink_to("deep/er/file0.txt")
    tagged = try_tag(files[0])
    before = inventory(source_root)
    operations = [Operation("move", str(path), target_path(str(output), "Docs", path.name)) for path in files + [sparse]]
    operations.append(Operation("move", str(project), target_path(str(output), "Code", "project"), is_folder=True))

    report = journal.apply(new_plan("organize", str(output), operations))
    assert report.fell_back_to_copy == 6 and not report.failed
    assert sorted(os.listdir(source_root)) == []
    assert os.readlink(output / "Code" / "project" / "link") == "deep/er/file0.txt"
    placed = output / "Docs" / "disk.img"
    assert placed.stat().st_size == (32 << 20) + 4 and placed.stat().st_blocks * 512 < 1 << 20
    assert not [p for p in inventory(output) if ".file-tidy-" in p]
    if tagged:
        target_keeps_tags = try_tag(output / "probe")
        (output / "probe").unlink()
        if target_keeps_tags:
            assert os.getxattr(output / "Docs" / files[0].name, "user.file-tidy") == b"blue"

    undone = journal.undo()
    assert undone.fell_back_to_copy == 6 and not undone.failed
    assert inventory(source_root) == before and not output.exists()


def test_a_full_disk_fails_one_operation_cleanly_and_the_rest_goes_on(tmp_path, journal):
    small = tmp_path / "small"
    if not mount_tmpfs(small, "256k"):
        pytest.skip("mounting a small tmpfs needs root")
    try:
        source_root = tmp_path / "in"
        files = make_files(source_root, 3)
        big = source_root / "big.bin"
        big.write_bytes(os.urandom(1 << 20))
        operations = [Operation("move", str(path), str(small / "out" / path.name)) for path in [files[0], big, *files[1:]]]
        report = journal.apply(new_plan("organize", str(small / "out"), operations))
        assert [op.source for op, _ in report.failed] == [str(big)]
        assert "No space left" in report.failed[0][1]
        assert big.stat().st_size == 1 << 20
        assert sorted(os.listdir(small / "out")) == ["file0.txt", "file1.txt", "file2.txt"]
        assert journal.history()[0].state == "failed-partly"
    finally:
        unmount(small)
