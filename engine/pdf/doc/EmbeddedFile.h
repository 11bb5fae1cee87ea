// One attachment of a document: its name and description as stored (PDF
// text strings) and the reference of its embedded-file stream.
#pragma once

#include "pdf/core/Object.h"
#include "util/GString.h"

class EmbeddedFile {
public:
  // The strings are taken over (desc may be nullptr); ref is copied.
  EmbeddedFile(GString *nameA, GString *descA, Object *refA) : name(nameA), desc(descA) { refA->copy(&ref); }
  ~EmbeddedFile() {
    delete name;
    delete desc;
  }
  EmbeddedFile(const EmbeddedFile &) = delete;
  EmbeddedFile &operator=(const EmbeddedFile &) = delete;

  GString *getName() { return name; }
  GString *getDesc() { return desc; }
  Object *getStreamRef() { return &ref; }

private:
  GString *name;
  GString *desc;
  Object ref;
};
