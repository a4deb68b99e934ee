"""The single-file rename: the services of the batch rename, one renamer call on the
calling thread, one emission of the proposed name (or None), and that name as the result.
No file is touched: applying the name is the host's business."""
from lib.engine.pipeline_driver.job_services import (RENAME, assemble_job_services,
                                                     is_local_option, make_job_renamer)

_SUCCESS = "success"


def _metadata_or_empty(filepath):
    """The file's metadata, or an empty map when the metadata extractor cannot be imported
    or fails: metadata only enriches the prompt, so the file is renamed without it."""
    try:
        from lib.intelligent_analyzer import FileMetadataExtractor
        return FileMetadataExtractor.extract_metadata(filepath)
    except Exception:
        return {}


def rename_single_file(driver, filepath, status_signal, oldname):
    """`oldname` is part of the host's interface but plays no part in the proposal."""
    services = assemble_job_services(driver, RENAME)
    renamer = make_job_renamer(driver, services, is_local_option(driver))
    result = renamer.rename(filepath, _metadata_or_empty(filepath))
    new_name = result.new_name if result.status == _SUCCESS else None
    status_signal.status_changed.emit(new_name)
    return new_name
