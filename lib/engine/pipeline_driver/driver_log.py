"""The driver's log lines, with the driver's access keys masked out first.

A line may quote a host error, and a host error may carry a key the host put into a
message, so every text the driver writes (log lines, status lines, emitted errors) goes
through `without_secrets`.
"""
from lib.engine import pipeline_driver as driver_module

# The built-in model's fixed key is no secret, and its word appears in ordinary messages.
_BUILTIN_MODEL_KEY = "builtin"
# Shorter values cannot be real access keys; masking them would garble ordinary words.
_SHORTEST_SECRET = 4
_MASKED_SECRET = "***"


def plain_text(value):
    """str(value) as a text that any log file can take: lone surrogates (from file names that
    were not valid UTF-8 on disk) are written as backslash escapes."""
    return str(value).encode("utf-8", "backslashreplace").decode("utf-8")


def error_text(error):
    """The error's own text, str(error), for a log line."""
    return plain_text(error)


def _driver_secrets(driver):
    """The keys of `aiinfo`, `moonshot_info`, `doubao_info` and of every option whose name
    ends in "key"."""
    candidates = []
    for attribute in ("aiinfo", "moonshot_info", "doubao_info"):
        record = getattr(driver, attribute, None)
        if isinstance(record, dict):
            candidates.append(record.get("key"))
    options = getattr(driver, "options", None)
    if isinstance(options, dict):
        candidates.extend(value for name, value in options.items()
                          if isinstance(name, str) and name.endswith("key"))
    return [secret for secret in candidates
            if isinstance(secret, str) and len(secret) >= _SHORTEST_SECRET
            and secret != _BUILTIN_MODEL_KEY]


def without_secrets(driver, text):
    """The text with every access key of the driver replaced by "***"; longer keys first, so
    that a key containing another is masked whole."""
    for secret in sorted(_driver_secrets(driver), key=len, reverse=True):
        text = text.replace(secret, _MASKED_SECRET)
    return text


class DriverLog:
    """Writes through the host's logger as bound at load; lives inside one driver call."""

    def __init__(self, driver):
        self._driver = driver
        self._logger = driver_module.logger

    def info(self, text):
        self._logger.info(without_secrets(self._driver, text))

    def warning(self, text):
        self._logger.warning(without_secrets(self._driver, text))

    def error(self, text):
        self._logger.error(without_secrets(self._driver, text))
