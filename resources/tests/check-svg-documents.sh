#!/usr/bin/env bash
# Checks every SVG document directly in the folder given: each must be well-formed XML (xmllint) and must
# render (rsvg-convert). Prints one line per fault and a summary; exits 1 when any document failed.
set -u
folder="${1:?usage: check-svg-documents.sh FOLDER}"
shopt -s nullglob
documents=("$folder"/*.svg)
failed=0
for document in "${documents[@]}"; do
  if ! xmllint --noout "$document" 2>&1; then
    echo "not well-formed: $document"
    failed=$((failed + 1))
  elif ! rsvg-convert --format=png "$document" >/dev/null; then
    echo "does not render: $document"
    failed=$((failed + 1))
  fi
done
echo "${#documents[@]} SVG documents checked, $failed failed"
[ "$failed" -eq 0 ]
