"""What the jobs share: the services each job assembles afresh from the driver's attributes
and options (the AI client factory, the content extractor, the renamer), the readings of the
options every job makes, and the empty result of the organisation jobs. Nothing is cached
between jobs. A job whose completion callbacks write a shared result takes a
`threading.Lock` of its own around them: they run on the pool's threads.

One client factory and one extractor serve every worker of a job, so both are called from
the pool's threads at once (the host's objects accept that).
"""
import os
from typing import NamedTuple

from lib.engine import pipeline_driver as driver_module
from lib.engine.pipeline_driver import _core

# Which extractor settings a job gives; the rest keep the extractor's own defaults.
ORGANIZE = "organize"                  # all provider settings, image method "ocr", speed mode
ORGANIZE_FOLDERS = "organize_folders"  # `is_local` only: folders are judged by path and name
RENAME = "rename"                      # all provider settings, image method "tesseract"
_PROFILES = (ORGANIZE, ORGANIZE_FOLDERS, RENAME)
_DEFAULT_IMAGE_METHOD = {ORGANIZE: "ocr", RENAME: "tesseract"}

_ABSENT = object()


class JobServices(NamedTuple):
    client_factory: object
    extractor: object


def reset_circuit_breaker_quietly():
    """Resets the API layer's circuit breaker at the start of a batch job. Any failure (module
    or function missing, an error inside) is swallowed: a stale breaker must not stop a job,
    while an interrupt still reaches the host."""
    try:
        from lib.api_manager import reset_circuit_breaker
        reset_circuit_breaker()
    except Exception:
        pass


def path_text(item):
    """The text of a path value: a str, or what an os.PathLike gives when that is a str;
    None for anything else."""
    if isinstance(item, str):
        return item
    if isinstance(item, os.PathLike):
        path = os.fspath(item)
        return path if isinstance(path, str) else None
    return None


def file_name_of(item):
    """The last component of a path value, where the slash and the backslash both separate;
    of str(item) for an item that is no text path."""
    text = path_text(item)
    return _core.last_component(text if text is not None else str(item))


def is_local_option(driver):
    return driver.options.get("islocal", False)


def language_value(driver):
    """"English" when option `language` lowered is "english", else "Chinese"."""
    return "English" if driver.options.get("language", "").lower() == "english" else "Chinese"


def custom_rule_text(driver):
    """The user's rule as the host gave it: options["params"]["custom_prompt"], empty when
    either is missing."""
    return driver.options.get("params", {}).get("custom_prompt", "")


def effective_custom_rule(rule_text):
    """The user's rule when it is neither empty nor white space only; None otherwise."""
    return rule_text if rule_text and rule_text.strip() else None


def _extractor_fields(driver, aiinfo, profile, speed_mode):
    if profile == ORGANIZE_FOLDERS:
        return {"is_local": is_local_option(driver)}
    fields = {
        "api_key": aiinfo["key"],
        "moonshot_key": driver.moonshot_info.get("key", ""),
        "is_local": is_local_option(driver),
        "image_recognition_method": driver.options.get("pic_mode",
                                                       _DEFAULT_IMAGE_METHOD[profile]),
        "online_model": driver.options.get("onlinemodel"),
        "api_base": aiinfo["url"],
        "model_name": aiinfo["model"],
        "doubao_info": driver.doubao_info,
    }
    if profile == ORGANIZE:
        fields["speed_mode"] = bool(speed_mode)
    return fields


def assemble_job_services(driver, profile, speed_mode=False):
    """The client factory over `aiinfo` (a missing "model", "url" or "key" is a KeyError that
    ends the job) and the extractor with the settings of `profile`, one of "organize",
    "organize_folders" and "rename". `speed_mode` is read by the organize profile only."""
    if profile not in _PROFILES:
        raise ValueError(f"unknown job profile {profile!r}")
    aiinfo = driver.aiinfo
    endpoint = driver_module.AIConfig(llm_type="custom", model_name=aiinfo["model"],
                                      api_base=aiinfo["url"], api_key=aiinfo["key"])
    client_factory = driver_module.AIClientFactory(endpoint)
    settings = driver_module.ExtractorConfig(
        **_extractor_fields(driver, aiinfo, profile, speed_mode))
    return JobServices(client_factory, driver_module.ContentExtractor(settings))


def make_job_renamer(driver, services, is_local, image_recognition_method=_ABSENT):
    """The renamer of a rename job; one renamer serves every worker of a batch. Only the
    batch rename gives an image recognition method; the single-file rename keeps the
    renamer's default."""
    from lib.common import Common
    max_chars = Common.get_max_chars_for_user(is_local=is_local)
    fields = {
        "language": language_value(driver),
        "custom_prompt": custom_rule_text(driver),
        "max_chars": max_chars,
        "is_local": is_local,
        "online_model": driver.options.get("onlinemodel"),
    }
    if image_recognition_method is not _ABSENT:
        fields["image_recognition_method"] = image_recognition_method
    config = driver_module.RenameConfig(**fields)
    return driver_module.FileRenamer(services.client_factory, services.extractor, config)


def empty_organized_map():
    """The empty result of the organisation jobs."""
    return {"categories": {}, "unclassified": []}

