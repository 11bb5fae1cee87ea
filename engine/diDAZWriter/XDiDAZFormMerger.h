// Concatenates PDF files into one while keeping their forms working: an
// incremental writer on the first file whose update puts the pages of every
// file under one new root page tree and the top-level fields of every file
// below one new named parent field. The output is the first file unchanged,
// then the update: a new catalog, the new tree and form objects, and copies
// of the objects of the other files that their page trees (and fields)
// reach.
//
// Calling order: construct with the parent's name; LoadDoc (the first
// file); Merge for each further file; WriteToFile; Unload; delete. The
// merged files stay open until the merger is deleted, because the update
// reads their objects while it is written.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/XDiDAZIncrementalWriter.h"

class GString;
class XPDObjFormMergerPageTree;
class XPDObjAcroFormRoot;

// The first file's catalog with /Pages and /AcroForm replaced and /AddData
// dropped.
class XPDObjFormMergerCatalog : public XPDObj {
public:
  void Write(XBuffer *buf) override;
  XPDObj *pageTree = nullptr;
  XPDObj *acroForm = nullptr;
};

// The new root /Pages node.
class XPDObjFormMergerPageTree : public XPDObj {
public:
  void Write(XBuffer *buf) override;
  std::vector<XPDObj *> kids;
  int total = 0;
};

// A file's old page-tree root, now below the new root.
class XPDObjOldFormMergerPageTree : public XPDObj {
public:
  explicit XPDObjOldFormMergerPageTree(XPDObjFormMergerPageTree *parentA) : parent(parentA) {}
  void Write(XBuffer *buf) override;
  XPDObjFormMergerPageTree *parent;
  // Used when the old /Pages was not a reference.
  Object ownValue;
};

// The new parent field of every file's top-level fields.
class XPDObjAcroFormRoot : public XPDObj {
public:
  void Write(XBuffer *buf) override;
  std::vector<XPDObj *> kids;
  const GString *name = nullptr; // the merger's
};

// The first file's /AcroForm with /Fields replaced by the parent field.
class XPDObjAcroForm : public XPDObj {
public:
  explicit XPDObjAcroForm(XPDObjAcroFormRoot *fieldRootA) : fieldRoot(fieldRootA) {}
  void Write(XBuffer *buf) override;
  XPDObjAcroFormRoot *fieldRoot;
  // Used when the old /AcroForm was not a reference.
  Object ownValue;
};

// A file's old top-level field, now below the parent field.
class XPDObjOldAcroFormRoot : public XPDObj {
public:
  explicit XPDObjOldAcroFormRoot(XPDObjAcroFormRoot *parentA) : parent(parentA) {}
  void Write(XBuffer *buf) override;
  XPDObjAcroFormRoot *parent;
  // The field as written when it was renamed (or was no reference).
  Object ownValue;
};

class XDiDAZFormMerger : public XDiDAZIncrementalWriter {
public:
  // rootName (copied) may be NULL: "Root".
  explicit XDiDAZFormMerger(const char *rootName);
  ~XDiDAZFormMerger() override;

  // Runs when LoadDoc attaches the first file.
  int Setup() override;
  // Adds the pages and fields of a further file; 0, or the code of opening
  // it (the file is then left out).
  int Merge(const char *path);

  XPDObjFormMergerPageTree *GetPageTree() const { return pageTree; }
  XPDObjAcroFormRoot *GetFieldRoot() const { return fieldRoot; }

private:
  // Makes rec (taken over when true) the record of the first file's
  // object (num, gen); false, rec still the caller's, when the object
  // cannot be read or has a record already.
  bool takeOver(XPDObj *rec, int num, int gen);
  // rec as a new object of the update.
  XPDObj *addNew(XPDObj *rec);
  // The top-level field's name made unique among the parent field's kids:
  // NULL when it is free (and now taken), else the new name.
  GString *uniqueName(Object &field);

  std::unique_ptr<GString> rootName;
  std::vector<std::unique_ptr<XDiDAZWriter>> mergedWriters;
  XPDObjFormMergerPageTree *pageTree = nullptr;
  XPDObjAcroFormRoot *fieldRoot = nullptr;
  // Canonical names of the parent field's kids.
  std::unordered_set<std::string> fieldNames;
};
