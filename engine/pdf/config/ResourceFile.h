// Opens a data file of the engine's resources (CMaps, collection maps):
// the file itself, or its gzip-compressed form with ".gz" appended, which
// is inflated into an anonymous temporary file.
#pragma once

#include <cstdio>

// NULL when neither form opens (or the compressed one is damaged or
// inflates beyond a sane size). The caller closes the file.
FILE *openResourceFile(const char *path, const char *mode);
