"""Reference host of the file-tidying engine: the host modules the engine calls."""
