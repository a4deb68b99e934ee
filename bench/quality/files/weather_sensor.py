"""Reads the DS18B20 temperature sensor through the 1-Wire bus."""
from pathlib import Path

DEVICE = Path("/sys/bus/w1/devices/28-000005e2fdc3/w1_slave")


def read_temperature() -> float:
    text = DEVICE.read_text()
    return int(text.rsplit("t=", 1)[1]) / 1000.0
