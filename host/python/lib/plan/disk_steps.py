"""The disk steps of a plan: moving, copying and removing one file or folder so that a
crash at any moment leaves it whole in exactly one place (or, for a copy, the copy
either complete under its name or absent).

- A rename never replaces a name: `renameat2(RENAME_NOREPLACE)`, or where a file system
  lacks it, link-then-unlink for a file and claim-an-empty-folder-then-rename for a folder.
- Across file systems a file or folder is copied to `.file-tidy-TAG.part` in the target
  folder, flushed, compared with the source (size and SHA-256 of every file), renamed into
  place and the folder flushed; only then is the source renamed to `.file-tidy-TAG.gone`
  and removed. Leftovers of either name tell the journal's recovery what happened.
- Target folders are opened from the root down without following links, so a category
  folder that is (or becomes) a symlink is never entered.
- Copies keep holes: only blocks that hold data are written, so sparse files stay sparse.

The journal (`journal`) is the only caller; nothing else should change a user's folder.
"""

from __future__ import annotations

import ctypes
import errno
import hashlib
import os
import shutil
import stat
import struct
from typing import Callable, Iterator

from logger import logger

_AT_FDCWD = -100
_RENAME_NOREPLACE = 1
_BLOCK = 1 << 16
_ZEROS = bytes(_BLOCK)
_DIR_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC
_WALK_FLAGS = getattr(os, "O_PATH", os.O_RDONLY) | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
_NOT_SUPPORTED = {errno.EINVAL, errno.ENOSYS, errno.ENOTSUP, errno.EOPNOTSUPP}


def _load_renameat2():
    try:
        function = ctypes.CDLL(None, use_errno=True).renameat2
    except (AttributeError, OSError):
        return None
    function.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    function.restype = ctypes.c_int
    return function


_renameat2 = _load_renameat2()


def part_name(tag: str) -> str:
    """The name a copy has in its target folder until it is complete and verified."""
    return f".file-tidy-{tag}.part"


def gone_name(tag: str) -> str:
    """The name a source has in its own folder while it is being removed."""
    return f".file-tidy-{tag}.gone"


def _fd(dir_fd: int | None) -> int:
    return _AT_FDCWD if dir_fd is None else dir_fd


def rename_noreplace(source: str, target: str, *, source_dir_fd: int | None = None,
                     target_dir_fd: int | None = None) -> None:
    """Renames without ever replacing `target` (FileExistsError); EXDEV across file systems."""
    if _renameat2 is not None:
        result = _renameat2(_fd(source_dir_fd), os.fsencode(source), _fd(target_dir_fd), os.fsencode(target),
                            _RENAME_NOREPLACE)
        if result == 0:
            return
        code = ctypes.get_errno()
        if code not in _NOT_SUPPORTED:
            raise OSError(code, os.strerror(code), source, None, target)
    if stat.S_ISDIR(os.lstat(source, dir_fd=source_dir_fd).st_mode):
        # Claiming an empty folder is atomic, and a rename onto an empty folder replaces
        # only that folder; a folder somebody filled in between makes it fail.
        os.mkdir(target, 0o700, dir_fd=target_dir_fd)
        try:
            os.rename(source, target, src_dir_fd=source_dir_fd, dst_dir_fd=target_dir_fd)
        except BaseException:
            os.rmdir(target, dir_fd=target_dir_fd)
            raise
        return
    os.link(source, target, src_dir_fd=source_dir_fd, dst_dir_fd=target_dir_fd, follow_symlinks=False)
    os.unlink(source, dir_fd=source_dir_fd)


def sync_folder(dir_fd: int) -> None:
    """Flushes a folder's entries (a rename is durable only once its folder is)."""
    try:
        os.fsync(dir_fd)
    except OSError as error:
        if error.errno not in _NOT_SUPPORTED:
            raise


def _open_step(component: str, parent_fd: int, walked: str) -> int:
    try:
        return os.open(component, _WALK_FLAGS, dir_fd=parent_fd)
    except OSError as error:
        if error.errno in (errno.ELOOP, errno.ENOTDIR):
            raise NotADirectoryError(errno.ENOTDIR, "a link or a file, not a folder", walked) from None
        raise


def open_folder(path: str, on_create: Callable[[str], None] | None = None) -> int:
    """A descriptor of the real folder `path` (absolute, links above it already resolved),
    opened from the root down without following any link. Missing folders are created
    when `on_create` is given; it is told each one before it is made."""
    # Folders on the way are only passed through (O_PATH): they need not be readable.
    fd = os.open("/", _WALK_FLAGS)
    walked = "/"
    try:
        for component in [part for part in path.split("/") if part]:
            walked = os.path.join(walked, component)
            try:
                next_fd = _open_step(component, fd, walked)
            except FileNotFoundError:
                if on_create is None:
                    raise
                on_create(walked)
                try:
                    os.mkdir(component, 0o777, dir_fd=fd)
                except FileExistsError:
                    pass
                next_fd = _open_step(component, fd, walked)
            os.close(fd)
            fd = next_fd
        return os.open(".", _DIR_FLAGS, dir_fd=fd)
    finally:
        os.close(fd)


# -- content -------------------------------------------------------------------------------


def _data_blocks(fd: int, size: int) -> Iterator[int]:
    """Indexes of the blocks that may hold data; holes are skipped where the file system
    reports them."""
    count = (size + _BLOCK - 1) // _BLOCK
    try:
        start = os.lseek(fd, 0, os.SEEK_DATA)
    except OSError as error:
        if error.errno == errno.ENXIO:
            return
        if error.errno not in _NOT_SUPPORTED:
            raise
        yield from range(count)
        return
    next_block = 0
    while start < size:
        end = os.lseek(fd, start, os.SEEK_HOLE)
        for block in range(max(start // _BLOCK, next_block), min((end - 1) // _BLOCK + 1, count)):
            yield block
        next_block = max(next_block, (end - 1) // _BLOCK + 1)
        try:
            start = os.lseek(fd, max(end, next_block * _BLOCK), os.SEEK_DATA)
        except OSError as error:
            if error.errno == errno.ENXIO:
                return
            raise


def _nonzero_blocks(fd: int, size: int) -> Iterator[tuple[int, bytes]]:
    for block in _data_blocks(fd, size):
        data = os.pread(fd, _BLOCK, block * _BLOCK)
        if data and data != _ZEROS[: len(data)]:
            yield block, data


def _file_digest(fd: int) -> str:
    size = os.fstat(fd).st_size
    digest = hashlib.sha256(struct.pack("<Q", size))
    for block, data in _nonzero_blocks(fd, size):
        digest.update(struct.pack("<Q", block))
        digest.update(data)
    return digest.hexdigest()


def digest(path: str, dir_fd: int | None = None) -> str:
    """A checksum of a file (size and bytes, holes and written zeros alike), a link (its
    text) or a folder (every entry's relative name, kind and checksum)."""
    info = os.lstat(path, dir_fd=dir_fd)
    if stat.S_ISLNK(info.st_mode):
        return "link:" + os.readlink(path, dir_fd=dir_fd)
    if stat.S_ISREG(info.st_mode):
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=dir_fd)
        try:
            return _file_digest(fd)
        finally:
            os.close(fd)
    if not stat.S_ISDIR(info.st_mode):
        raise OSError(errno.EINVAL, "neither a file, a folder nor a link", path)
    fd = os.open(path, _DIR_FLAGS | os.O_NOFOLLOW, dir_fd=dir_fd)
    try:
        manifest = hashlib.sha256(b"folder")
        for name in sorted(os.listdir(fd)):
            manifest.update(os.fsencode(name) + b"\0" + digest(name, dir_fd=fd).encode() + b"\n")
        return manifest.hexdigest()
    finally:
        os.close(fd)


def _write_all(fd: int, data: bytes, offset: int) -> None:
    view = memoryview(data)
    while view:
        written = os.pwrite(fd, view, offset)
        view = view[written:]
        offset += written


def _copy_metadata(source: str, source_info: os.stat_result, target_fd: int) -> None:
    """Mode, times and extended attributes (as `cp -a` keeps them; the owner stays ours)."""
    try:
        names = os.listxattr(source, follow_symlinks=False)
    except OSError:
        names = []
    for name in names:
        try:
            os.setxattr(target_fd, name, os.getxattr(source, name, follow_symlinks=False))
        except OSError:
            pass  # a file system without this kind of attribute, or one only root may set
    os.fchmod(target_fd, stat.S_IMODE(source_info.st_mode))
    os.utime(target_fd, ns=(source_info.st_atime_ns, source_info.st_mtime_ns))


def _copy_file(source: str, source_info: os.stat_result, dir_fd: int, name: str) -> None:
    source_fd = os.open(source, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        target_fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600,
                            dir_fd=dir_fd)
        try:
            size = os.fstat(source_fd).st_size
            for block, data in _nonzero_blocks(source_fd, size):
                _write_all(target_fd, data, block * _BLOCK)
            os.ftruncate(target_fd, size)
            _copy_metadata(source, source_info, target_fd)
            os.fsync(target_fd)
        finally:
            os.close(target_fd)
    finally:
        os.close(source_fd)


def _copy_entry(source: str, dir_fd: int, name: str) -> None:
    info = os.lstat(source)
    if stat.S_ISLNK(info.st_mode):
        os.symlink(os.readlink(source), name, dir_fd=dir_fd)
    elif stat.S_ISREG(info.st_mode):
        _copy_file(source, info, dir_fd, name)
    elif stat.S_ISDIR(info.st_mode):
        os.mkdir(name, 0o700, dir_fd=dir_fd)
        folder_fd = os.open(name, _DIR_FLAGS | os.O_NOFOLLOW, dir_fd=dir_fd)
        try:
            for entry in sorted(os.listdir(source)):
                _copy_entry(os.path.join(source, entry), folder_fd, entry)
            _copy_metadata(source, info, folder_fd)
            sync_folder(folder_fd)
        finally:
            os.close(folder_fd)
    else:
        raise OSError(errno.EINVAL, "cannot copy a device, socket or pipe", source)


def remove_entry(name: str, dir_fd: int | None = None) -> None:
    """Removes a file, link or whole folder (never following links); absent is fine."""
    try:
        info = os.lstat(name, dir_fd=dir_fd)
    except FileNotFoundError:
        return
    if stat.S_ISDIR(info.st_mode):
        shutil.rmtree(name, dir_fd=dir_fd)
    else:
        os.unlink(name, dir_fd=dir_fd)


def copy_into_place(source: str, dir_fd: int, name: str, tag: str) -> str:
    """Copies `source` to `name` in the folder `dir_fd` through a verified temporary copy;
    returns the checksum. FileExistsError when `name` is taken (nothing is left behind)."""
    temporary = part_name(tag)
    remove_entry(temporary, dir_fd)
    try:
        _copy_entry(source, dir_fd, temporary)
        expected = digest(source)
        if digest(temporary, dir_fd) != expected:
            raise OSError(errno.EIO, "the copy differs from the source (changed while copying?)", source)
        rename_noreplace(temporary, name, source_dir_fd=dir_fd, target_dir_fd=dir_fd)
    except BaseException:
        remove_entry(temporary, dir_fd)
        raise
    sync_folder(dir_fd)
    return expected


def set_aside(path: str, tag: str) -> str:
    """Renames a source that is safely placed elsewhere out of the way (so its real name
    never holds half a folder) and returns the new path; removing that is `remove_entry`."""
    parent, name = os.path.split(path)
    parent_fd = os.open(parent, _DIR_FLAGS)
    try:
        rename_noreplace(name, gone_name(tag), source_dir_fd=parent_fd, target_dir_fd=parent_fd)
        sync_folder(parent_fd)
    finally:
        os.close(parent_fd)
    return os.path.join(parent, gone_name(tag))


def move(source: str, dir_fd: int, name: str, tag: str) -> str | None:
    """Moves `source` to `name` in the folder `dir_fd`. Returns None for a rename within
    one file system, else the checksum of the verified copy that replaced the source."""
    try:
        rename_noreplace(source, name, target_dir_fd=dir_fd)
        return None
    except OSError as error:
        if error.errno != errno.EXDEV:
            raise
    checksum = copy_into_place(source, dir_fd, name, tag)
    try:
        aside = set_aside(source, tag)
    except BaseException:
        # The source stays where it is: withdraw the copy so the file is not in two places.
        rename_noreplace(name, part_name(tag), source_dir_fd=dir_fd, target_dir_fd=dir_fd)
        remove_entry(part_name(tag), dir_fd)
        raise
    try:
        remove_entry(aside)
    except OSError as error:
        # The file is whole at its target; what is left aside is a partial duplicate.
        logger.warning(f"[Plan] moved, but could not remove the remains of the source at {aside}: {error}")
    return checksum


def discard_leftovers(source: str, target: str, tag: str) -> None:
    """After a crash: removes a half-made copy, and finishes removing a source that was
    renamed aside (which happens only once its copy is in place)."""
    for folder, name in ((os.path.dirname(target), part_name(tag)), (os.path.dirname(source), gone_name(tag))):
        try:
            remove_entry(os.path.join(folder, name))
        except FileNotFoundError:
            pass


def same_entry(first: str, second: str) -> bool:
    try:
        a, b = os.lstat(first), os.lstat(second)
    except OSError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)
