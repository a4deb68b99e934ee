"""API management: the process-wide circuit breaker that every AI client reports to.

After a run of consecutive failed calls (5 by default) the breaker opens and calls fail
fast with ``CircuitOpenError`` for a cool-down (30 s by default); then one trial call goes
through (half-open): its success closes the breaker, its failure opens it again. A service
that answers at all (even with a 4xx) counts as up; only unavailability counts against it.
The breaker itself lives in the native client, so it is thread-safe and needs no GIL.
"""

from lib.engine import ai_client as _ai_client

CircuitOpenError = _ai_client.CircuitOpenError


def reset_circuit_breaker():
    """Close the breaker and forget earlier failures."""
    _ai_client._breaker_reset()


def configure_circuit_breaker(failure_threshold=5, cooldown_seconds=30.0):
    """Set how many consecutive failures open the breaker and how long it stays open."""
    if isinstance(failure_threshold, bool) or not isinstance(failure_threshold, int):
        raise TypeError("failure_threshold must be int")
    if failure_threshold < 1:
        raise ValueError("failure_threshold must be at least 1")
    if isinstance(cooldown_seconds, bool) or not isinstance(cooldown_seconds, (int, float)):
        raise TypeError("cooldown_seconds must be a number")
    if cooldown_seconds < 0:
        raise ValueError("cooldown_seconds must not be negative")
    _ai_client._breaker_configure(failure_threshold, float(cooldown_seconds))


def circuit_breaker_status():
    """A map with ``state`` ("closed", "open" or "half_open"), ``consecutive_failures``,
    ``failure_threshold`` and ``cooldown_seconds``."""
    return _ai_client._breaker_status()
