"""Watching a folder: which new files are ready to be sorted (`settling`), where the file
system's events come from (`events`), and the pieces around a long-running watcher (one
watcher per folder, the record of files already sorted, the service unit)."""
