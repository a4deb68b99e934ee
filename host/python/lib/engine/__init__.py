"""The native engine modules and the host's native job services."""
