"""Host constants shared by the file filters."""

# Suffixes whose content the content extractor can read: plain text, code and markup,
# HTML, PDF, Office Open XML documents and images (read by OCR), and those it judges by
# the content. Lower case, with the
# leading dot. The extractor's own list (`SUPPORTED_SUFFIXES` in
# lib.engine.content_extractor) must stay equal to this one.
# No suffix (README, LICENSE, Makefile) or one that says nothing of the content: the
# extractor reads such a file when its content is of a readable kind (libmagic decides);
# one of any other kind is left where it is rather than sorted by its name alone.
content_sniffed_extensions = frozenset({"", ".bak", ".bin", ".dat", ".data", ".download", ".old", ".orig", ".out"})

supported_extensions = frozenset({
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
    # documents
    ".pdf", ".docx", ".xlsx", ".pptx",
    # images
    ".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".tiff", ".webp",
}) | content_sniffed_extensions
