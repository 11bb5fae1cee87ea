// What the object layer sees of the PDF writer, which lives above it: the
// objects the writer holds (Object type "xpdobj") and the edited copies of
// document objects that the XRef serves instead of the file's own. The
// writer implements both; pdf/ never includes it.
#pragma once

class Object;

class WriterHeldObj {
public:
  virtual ~WriterHeldObj() {}
  // The held object, NULL when none.
  virtual Object *GetObj() = 0;
  virtual int GetNum() const = 0;
  virtual int GetGen() const = 0;
  virtual int GetNumNew() const = 0;
  virtual int GetGenNew() const = 0;
};

class WriterObjSource {
public:
  virtual ~WriterObjSource() {}
  // A full copy of the writer's object (num, gen) in o, or o made null.
  virtual Object *FetchAdded(int num, int gen, Object *o) = 0;
  // A pointer object ("xpdobj") to the writer's object (num, gen), or o made
  // null.
  virtual Object *GetRefObject(int num, int gen, Object *o) = 0;
};
