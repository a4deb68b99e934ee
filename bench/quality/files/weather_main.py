"""Weather station: reads the sensor every minute and stores the readings."""
import sqlite3
import time

from sensor import read_temperature


def main() -> None:
    db = sqlite3.connect("readings.db")
    db.execute("CREATE TABLE IF NOT EXISTS readings (at REAL, celsius REAL)")
    while True:
        db.execute("INSERT INTO readings VALUES (?, ?)", (time.time(), read_temperature()))
        db.commit()
        time.sleep(60)


if __name__ == "__main__":
    main()
