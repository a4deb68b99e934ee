#!/bin/sh
# Nightly backup of the home directory to the external disk.
set -eu
SRC="$HOME"
DEST="/media/backup/$(date +%Y-%m-%d)"
mkdir -p "$DEST"
rsync -a --delete --exclude '.cache' "$SRC/" "$DEST/"
echo "backup finished: $DEST"
