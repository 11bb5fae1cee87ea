// What the object layer sees of the PDF writer, which lives above it: the
// objects the writer holds (Object type "xpdobj"), the edited copies of
// document objects that the XRef serves instead of the file's own, and the
// few edits the document structure makes itself (a direct annotation turned
// into an object of its own, an appearance form removed). The writer
// implements both; pdf/ never includes it.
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
  // Replaces the held object by o's value (o is left empty).
  virtual void SetObj(Object *o) = 0;
  // Marks the object deleted, also in the cross-reference entry of its
  // number.
  virtual void MarkAsDeleted() = 0;
};

class WriterObjSource {
public:
  virtual ~WriterObjSource() {}
  // A full copy of the writer's object (num, gen) in o, or o made null.
  virtual Object *FetchAdded(int num, int gen, Object *o) = 0;
  // A pointer object ("xpdobj") to the writer's object (num, gen), or o made
  // null.
  virtual Object *GetRefObject(int num, int gen, Object *o) = 0;
  // A new object with the next free number and no value yet.
  virtual WriterHeldObj *NewObject() = 0;
  // The writer's editable copy of object (num, gen), marked to be written;
  // NULL for a free, deleted or unknown object.
  virtual WriterHeldObj *TouchObject(int num, int gen) = 0;
  // The same for a reference or a pointer object.
  virtual WriterHeldObj *TouchObjectX(Object *o) = 0;
  // Removes the object a reference or pointer object stands for; 0 for any
  // other object.
  virtual int RemoveObjectX(Object *o) = 0;
  // 1 when the number lies outside the cross-reference table, is free or
  // was deleted through the writer (for a negative generation: when the
  // writer holds no live object of that number).
  virtual int IsDeletedObj(int num, int gen) = 0;
};
