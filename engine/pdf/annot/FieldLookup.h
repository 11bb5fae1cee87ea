// Inheritable entries of form fields: a key looked up in a field
// dictionary, then up its /Parent chain, then in a dictionary of defaults
// (the catalog's /AcroForm).
#pragma once

class Dict;
class Object;

// Field flags (/Ff) the form code reads.
enum : int {
  fieldFlagMultiline = 0x1000,
  fieldFlagPassword = 0x2000,
  fieldFlagRadio = 0x8000,
  fieldFlagPushbutton = 0x10000,
  fieldFlagCombo = 0x20000,
  fieldFlagFileSelect = 0x100000,
  fieldFlagComb = 0x1000000
};

// Parent chains deeper than this are taken as damaged.
constexpr int maxFieldDepth = 64;

// The value under key (references followed); null when no dictionary of
// the chain or the defaults holds one, and when the chain loops or runs
// deeper than maxFieldDepth.
Object *FieldLookup(Dict *dict, Dict *defaults, const char *key, Object *out);
// The same, the value returned as stored (the chain is still followed
// through references).
Object *FieldLookupNF(Dict *dict, Dict *defaults, const char *key, Object *out);
