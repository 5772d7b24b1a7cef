#!/bin/sh
# Remakes the files made by another program for the import tests (Debian's pandoc 2.17).
cd "$(dirname "$0")"
for ext in docx pptx epub; do
  pandoc source.md --metadata title=Report -o "pandoc.$ext"
done
