"""The disk steps of a plan: moving, copying and removing one file or folder so that a
crash at any moment leaves it whole in exactly one place (or, for a copy, the copy
either complete under its name or absent).

- A rename never replaces a name: `renameat2(RENAME_NOREPLACE)`, or where a file system
  lacks it, link-then-unlink for a file and claim-an-empty-folder-then-rename for a folder.
- Across file systems a file or folder is copied to `.file-tidy-TAG.part` in the target
  folder, flushed, compared with the source (size and SHA-256 of every file), renamed into
  place and the folder flushed; only then is the source renamed to `.file-tidy-TAG.gone`
  and removed. Leftovers of either name tell the journal's recovery what happened.
- Target folders, and the folders that hold a source, are opened from the root down
  without following links at the moment of each step, so a category folder or a source
  folder that is (or becomes) a symlink is never entered; every later step works on the
  opened folder, never on its path again.
- A source is checked against the identity it had when the plan was made (device, inode,
  and for a file its size and modification time): a file replaced or changed since is
  left alone (`SourceChanged`).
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
from typing import Callable, Iterator, Sequence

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

# openat2(2) with RESOLVE_NO_SYMLINKS opens a whole path without following any link in one
# call (Linux 5.6 and later); elsewhere the path is walked one component at a time.
_SYS_OPENAT2 = {"x86_64": 437, "aarch64": 437}.get(os.uname().machine)
_RESOLVE_NO_SYMLINKS = 0x04


class _OpenHow(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint64), ("mode", ctypes.c_uint64), ("resolve", ctypes.c_uint64)]


def _load_syscall():
    try:
        function = ctypes.CDLL(None, use_errno=True).syscall
    except (AttributeError, OSError):
        return None
    function.restype = ctypes.c_long
    return function


_syscall = _load_syscall() if _SYS_OPENAT2 is not None else None


class SourceChanged(OSError):
    """The entry at a source's name is not the one the plan was made for."""


def identity(info: os.stat_result) -> list[int]:
    """What a plan records of a source: device, inode, size and modification time (ns)."""
    return [info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns]


def _matches(info: os.stat_result, recorded: Sequence[int]) -> bool:
    # A folder is the same folder while its entries change, so only its place counts.
    wanted = 2 if stat.S_ISDIR(info.st_mode) else 4
    return identity(info)[:wanted] == list(recorded)[:wanted]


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


def _open_without_links(path: str) -> int | None:
    """`path` opened as a folder by openat2 without following links, or None where that call
    is missing or the path is not a plain folder (the walk then says what it is)."""
    global _syscall
    if _syscall is None:
        return None
    how = _OpenHow(_DIR_FLAGS, 0, _RESOLVE_NO_SYMLINKS)
    # syscall(2) is variadic: every argument is passed at its full width.
    fd = _syscall(ctypes.c_long(_SYS_OPENAT2), ctypes.c_long(_AT_FDCWD), ctypes.c_char_p(os.fsencode(path)),
                  ctypes.byref(how), ctypes.c_size_t(ctypes.sizeof(how)))
    if fd >= 0:
        return fd
    if ctypes.get_errno() in (errno.ENOSYS, errno.EPERM):  # an old kernel, or a seccomp filter
        _syscall = None
    return None


def open_folder(path: str, on_create: Callable[[str], None] | None = None) -> int:
    """A descriptor of the real folder `path` (absolute, links above it already resolved),
    opened from the root down without following any link. Missing folders are created
    when `on_create` is given; it is told each one before it is made."""
    fd = _open_without_links(path)
    if fd is not None:
        return fd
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


class Entry:
    """A file, folder or link named `name` in the open folder `folder_fd`: how every step
    reaches a source, so that no step goes through the source's path twice. Close it (or
    use it as a context manager)."""

    def __init__(self, folder_fd: int, name: str, path: str) -> None:
        self.folder_fd, self.name, self.path = folder_fd, name, path

    def close(self) -> None:
        if self.folder_fd >= 0:
            os.close(self.folder_fd)
            self.folder_fd = -1

    def __enter__(self) -> "Entry":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()


# For `open_entry`: the entry must be there, whatever it is.
ANY_ENTRY: tuple[int, ...] = ()


def open_entry(path: str, recorded: Sequence[int] | None = None,
               on_create: Callable[[str], None] | None = None) -> Entry:
    """The entry at `path` (absolute), its folder opened from the root down without following
    links. With `recorded` (an `identity`), the entry must be there and still be that one,
    else SourceChanged (FileNotFoundError when it is gone); ANY_ENTRY: it must be there;
    None: it need not exist. `on_create` as for `open_folder`."""
    parent, name = os.path.split(path)
    entry = Entry(open_folder(parent, on_create), name, path)
    if recorded is None:
        return entry
    try:
        try:
            info = os.lstat(name, dir_fd=entry.folder_fd)
        except FileNotFoundError:
            raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path) from None
        if recorded and not _matches(info, recorded):
            raise SourceChanged(errno.ESTALE, "replaced or changed since the plan was made; left alone", path)
    except BaseException:
        entry.close()
        raise
    return entry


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


def _copy_metadata(source_fd: int, source_info: os.stat_result, target_fd: int) -> None:
    """Mode, times and extended attributes (as `cp -a` keeps them; the owner stays ours)."""
    try:
        names = os.listxattr(source_fd)
    except OSError:
        names = []
    for name in names:
        try:
            os.setxattr(target_fd, name, os.getxattr(source_fd, name))
        except OSError:
            pass  # a file system without this kind of attribute, or one only root may set
    os.fchmod(target_fd, stat.S_IMODE(source_info.st_mode))
    os.utime(target_fd, ns=(source_info.st_atime_ns, source_info.st_mtime_ns))


def _copy_file(source_dir_fd: int, source: str, dir_fd: int, name: str) -> None:
    source_fd = os.open(source, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=source_dir_fd)
    try:
        source_info = os.fstat(source_fd)
        target_fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600,
                            dir_fd=dir_fd)
        try:
            for block, data in _nonzero_blocks(source_fd, source_info.st_size):
                _write_all(target_fd, data, block * _BLOCK)
            os.ftruncate(target_fd, source_info.st_size)
            _copy_metadata(source_fd, source_info, target_fd)
            os.fsync(target_fd)
        finally:
            os.close(target_fd)
    finally:
        os.close(source_fd)


def _copy_entry(source_dir_fd: int, source: str, dir_fd: int, name: str) -> None:
    """Copies the entry `source` of the folder `source_dir_fd` to `name` in `dir_fd`; links
    inside it are copied as links, never followed."""
    info = os.lstat(source, dir_fd=source_dir_fd)
    if stat.S_ISLNK(info.st_mode):
        os.symlink(os.readlink(source, dir_fd=source_dir_fd), name, dir_fd=dir_fd)
    elif stat.S_ISREG(info.st_mode):
        _copy_file(source_dir_fd, source, dir_fd, name)
    elif stat.S_ISDIR(info.st_mode):
        source_fd = os.open(source, _DIR_FLAGS | os.O_NOFOLLOW, dir_fd=source_dir_fd)
        try:
            os.mkdir(name, 0o700, dir_fd=dir_fd)
            folder_fd = os.open(name, _DIR_FLAGS | os.O_NOFOLLOW, dir_fd=dir_fd)
            try:
                for entry in sorted(os.listdir(source_fd)):
                    _copy_entry(source_fd, entry, folder_fd, entry)
                _copy_metadata(source_fd, os.fstat(source_fd), folder_fd)
                sync_folder(folder_fd)
            finally:
                os.close(folder_fd)
        finally:
            os.close(source_fd)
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


def copy_into_place(source: Entry, dir_fd: int, name: str, tag: str) -> str:
    """Copies `source` to `name` in the folder `dir_fd` through a verified temporary copy;
    returns the checksum. FileExistsError when `name` is taken (nothing is left behind)."""
    temporary = part_name(tag)
    remove_entry(temporary, dir_fd)
    try:
        _copy_entry(source.folder_fd, source.name, dir_fd, temporary)
        expected = digest(source.name, dir_fd=source.folder_fd)
        if digest(temporary, dir_fd) != expected:
            raise OSError(errno.EIO, "the copy differs from the source (changed while copying?)", source.path)
        rename_noreplace(temporary, name, source_dir_fd=dir_fd, target_dir_fd=dir_fd)
    except BaseException:
        remove_entry(temporary, dir_fd)
        raise
    sync_folder(dir_fd)
    return expected


def set_aside(path: str, tag: str) -> str:
    """Renames a source that is safely placed elsewhere out of the way (so its real name
    never holds half a folder) and returns the new path; removing that is `remove_entry`."""
    with open_entry(path) as entry:
        _set_aside(entry, tag)
    return os.path.join(os.path.dirname(path), gone_name(tag))


def _set_aside(source: Entry, tag: str) -> None:
    rename_noreplace(source.name, gone_name(tag), source_dir_fd=source.folder_fd, target_dir_fd=source.folder_fd)
    sync_folder(source.folder_fd)


def move(source: Entry, dir_fd: int, name: str, tag: str) -> str | None:
    """Moves `source` to `name` in the folder `dir_fd`. Returns None for a rename within
    one file system, else the checksum of the verified copy that replaced the source."""
    try:
        rename_noreplace(source.name, name, source_dir_fd=source.folder_fd, target_dir_fd=dir_fd)
        return None
    except OSError as error:
        if error.errno != errno.EXDEV:
            if error.filename == source.name:
                error.filename = source.path  # the message names the whole path, not the bare name
            raise
    checksum = copy_into_place(source, dir_fd, name, tag)
    try:
        _set_aside(source, tag)
    except BaseException:
        # The source stays where it is: withdraw the copy so the file is not in two places.
        rename_noreplace(name, part_name(tag), source_dir_fd=dir_fd, target_dir_fd=dir_fd)
        remove_entry(part_name(tag), dir_fd)
        raise
    try:
        remove_entry(gone_name(tag), source.folder_fd)
    except OSError as error:
        # The file is whole at its target; what is left aside is a partial duplicate.
        aside = os.path.join(os.path.dirname(source.path), gone_name(tag))
        logger.warning(f"[Plan] moved, but could not remove the remains of the source at {aside}: {error}")
    return checksum


def discard_leftovers(source: str, target: str, tag: str) -> None:
    """After a crash: removes a half-made copy, and finishes removing a source that was
    renamed aside (which happens only once its copy is in place)."""
    for folder, name in ((os.path.dirname(target), part_name(tag)), (os.path.dirname(source), gone_name(tag))):
        try:
            folder_fd = open_folder(folder)
        except (FileNotFoundError, NotADirectoryError):
            continue  # gone, or now a link: nothing of ours is in there
        try:
            remove_entry(name, folder_fd)
        finally:
            os.close(folder_fd)


def same_entry(first: str, second: str) -> bool:
    try:
        a, b = os.lstat(first), os.lstat(second)
    except OSError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)
