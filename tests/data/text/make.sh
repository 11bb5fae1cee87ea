#!/usr/bin/env bash
# Typesets the known-text pages with pdflatex (Debian's texlive-latex-base).
# The PDFs are committed; the tests never run LaTeX.
set -euo pipefail
cd "$(dirname "$0")"
export SOURCE_DATE_EPOCH=0
for f in one-column two-column; do
  pdflatex -interaction=nonstopmode -halt-on-error "$f.tex" >/dev/null
  rm -f "$f.aux" "$f.log"
done
