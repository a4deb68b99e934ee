"""Host constants shared by the file filters."""

# No suffix (README, LICENSE, Makefile) or one that says nothing of the content: the
# extractor reads such a file when its content is of a readable kind (libmagic decides).
content_sniffed_extensions = frozenset({"", ".bak", ".bin", ".dat", ".data", ".download", ".old", ".orig", ".out"})

# Suffixes whose content the content extractor can read: plain text, code and markup,
# HTML, PDF, office documents, books, mail, images (read by OCR), archive listings, font
# names and media tags, and those it judges by the content. Lower case, with the leading dot. The extractor's own list
# (`SUPPORTED_SUFFIXES` in lib.engine.content_extractor) must stay equal to this one.
readable_extensions = frozenset({
    # plain text, notes and data
    ".txt", ".text", ".md", ".markdown", ".rst", ".log", ".csv", ".tsv", ".json", ".jsonl",
    ".xml", ".yaml", ".yml", ".toml", ".ini", ".cfg", ".conf", ".properties", ".tex", ".srt",
    # source code
    ".py", ".pyw", ".js", ".mjs", ".ts", ".jsx", ".tsx", ".vue", ".css", ".scss", ".less",
    ".c", ".h", ".cc", ".cpp", ".cxx", ".hpp", ".hh", ".cs", ".java", ".kt", ".kts", ".go",
    ".rs", ".rb", ".php", ".swift", ".m", ".mm", ".scala", ".lua", ".pl", ".r", ".sql",
    ".sh", ".bash", ".zsh", ".bat", ".cmd", ".ps1", ".cmake", ".gradle",
    # web pages
    ".html", ".htm", ".xhtml",
    # documents, books, notebooks and mail
    ".pdf", ".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp", ".odg", ".ott", ".ots", ".otp",
    ".epub", ".rtf", ".ipynb", ".eml",
    # images
    ".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".tiff", ".webp",
    # archives, installers and disk images: the names of their entries
    ".zip", ".tar", ".gz", ".tgz", ".bz2", ".tbz", ".tbz2", ".xz", ".txz", ".zst", ".tzst", ".lz", ".lzma",
    ".7z", ".iso", ".deb", ".udeb", ".rpm", ".apk", ".jar", ".war", ".whl", ".cpio", ".cab", ".rar", ".xpi",
    ".crx",
    # fonts: family and style names
    ".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2", ".pfb", ".pcf",
    # audio and video: their tags
    ".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".wav", ".aif", ".aiff", ".wma", ".ape", ".wv",
    ".mpc", ".spx", ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".wmv", ".asf", ".3gp",
}) | content_sniffed_extensions

# Common kinds whose text is not read: the model sorts them by their name and kind.
named_kinds = {
    "font": frozenset({".ttf", ".otf", ".ttc", ".woff", ".woff2", ".pfb", ".pfa", ".fon"}),
    "audio": frozenset({".mp3", ".wav", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".wma", ".aif", ".aiff",
                        ".aifc", ".au", ".snd", ".mid", ".midi", ".amr", ".voc", ".8svx"}),
    "video": frozenset({".mp4", ".m4v", ".mov", ".avi", ".mkv", ".webm", ".wmv", ".flv", ".mpg", ".mpeg", ".3gp",
                        ".mts"}),
    "archive": frozenset({".zip", ".tar", ".gz", ".tgz", ".bz2", ".tbz2", ".xz", ".txz", ".zst", ".lz", ".lzma",
                          ".7z", ".rar", ".z", ".cab", ".cpio", ".jar", ".war", ".whl", ".egg"}),
    "installer": frozenset({".deb", ".rpm", ".apk", ".aab", ".msi", ".msix", ".exe", ".pkg", ".dmg", ".appimage",
                            ".snap", ".flatpak", ".iso", ".img", ".vhd", ".vhdx", ".vmdk", ".qcow2"}),
    "document": frozenset({".epub", ".mobi", ".azw", ".azw3", ".djvu", ".fb2", ".chm", ".doc", ".xls", ".ppt",
                           ".odt", ".ods", ".odp", ".odg", ".rtf", ".pages", ".numbers", ".key", ".wps", ".et",
                           ".dps", ".ps", ".eps", ".xps"}),
    "picture": frozenset({".svg", ".ico", ".icns", ".heic", ".heif", ".avif", ".raw", ".cr2", ".cr3", ".nef",
                          ".dng", ".arw", ".orf", ".psd", ".ai", ".xcf", ".sketch", ".fig", ".blend", ".stl", ".obj",
                          ".dwg", ".dxf", ".xpm", ".xbm", ".pbm", ".pgm", ".ppm", ".pnm", ".ras", ".sgi", ".exr",
                          ".tga", ".pcx"}),
    "other": frozenset({".eml", ".msg", ".mbox", ".ics", ".vcf", ".db", ".sqlite", ".sqlite3", ".mdb", ".accdb",
                        ".torrent", ".ass", ".vtt", ".sub"}),
    # Manual pages (sections 1 to 9) are text: the extractor reads them by their content.
    "manual": frozenset({".1", ".2", ".3", ".4", ".5", ".6", ".7", ".8", ".9"}),
}
named_kind_extensions = frozenset().union(*named_kinds.values())
# Kinds whose files can be gigabytes and whose few readable words (tags, a disk image's
# listing) come cheaper than their bytes' digest: judged without hashing them.
_unhashed_extensions = named_kinds["audio"] | named_kinds["video"] | named_kinds["installer"]

# Partial downloads, lock and swap files belong to a program at work: never moved.
in_progress_extensions = frozenset({
    ".part", ".partial", ".crdownload", ".opdownload", ".tmp", ".temp", ".lock", ".lck", ".swp", ".swo", ".swx",
    ".aria2", ".kate-swp", ".!qb", ".!ut",
})
# The file a program is still writing has one of these beside it: `movie.mkv.aria2` for
# `movie.mkv`, `.notes.txt.swp` or `notes.txt.kate-swp` for `notes.txt` being edited.
in_progress_companions = (
    "{name}.aria2", "{name}.part", "{name}.crdownload", "{name}.kate-swp", ".{name}.kate-swp", ".{name}.swp",
    ".~lock.{name}#",
)


class SupportedSuffixes:
    """Which files a run takes, by lower-case suffix (with its dot; "" for none), tested with `in`.

    Every suffix but those of files in progress: readable kinds are read, common kinds
    are sorted by name and kind, and a suffix of no known kind (`.Debian`, `.arrows`,
    `-2.0`) is judged by the file's content, like a file without one. Iterating lists
    the suffixes of known kinds.
    """

    def __contains__(self, suffix: object) -> bool:
        return isinstance(suffix, str) and suffix.lower() not in in_progress_extensions

    def __iter__(self):
        return iter(sorted(readable_extensions | named_kind_extensions))

    def __repr__(self) -> str:
        return f"{type(self).__name__}(all but {sorted(in_progress_extensions)})"


supported_extensions = SupportedSuffixes()


def is_judged_unhashed(suffix: str) -> bool:
    """Whether a file with this suffix is cached under its name and kind, its bytes never
    hashed: audio, video, installers and disk images. Every other file may be judged by
    what it holds (a manual page, an .ics, an .rtf are read by their content), so it is
    cached by the digest of its bytes."""
    return suffix.lower() in _unhashed_extensions


# Kinds whose reading may take OCR: a copy of one already read is found by its digest first.
_costly_to_read_extensions = frozenset({".pdf", ".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".tiff", ".webp",
                                        ".heic", ".heif"})


def is_costly_to_read(suffix: str) -> bool:
    """Whether reading a file with this suffix may take OCR (pictures, PDFs), so that its
    bytes are hashed before it is read: a copy of a file read before then costs no OCR."""
    return suffix.lower() in _costly_to_read_extensions


def is_named_kind(suffix: str) -> bool:
    """Whether a file with this suffix is of a common kind that is judged by its name, kind
    and what little the extractor reads of it (tags, a listing), so that its bytes are not
    hashed: audio, video, installers and disk images, and common kinds with no reader."""
    suffix = suffix.lower()
    return suffix in named_kind_extensions and (suffix in _unhashed_extensions or suffix not in readable_extensions)
