// What the appearance generators see of the exporter, which lives above
// the object layer: the writer's objects and finished encoded streams. The
// exporter implements it; pdf/ never includes it.
#pragma once

class Object;
class Stream;
class WriterObjSource;

class AppearanceExporter {
public:
  virtual ~AppearanceExporter() {}
  // The writer's objects; NULL while no writer is bound.
  virtual WriterObjSource *getObjSource() = 0;
  // A finished stream with dictionary dict (its value is taken over)
  // holding the len bytes of data, Flate-encoded when compress; NULL when no
  // encoder could be opened or writing failed.
  virtual Stream *encodeStream(Object *dict, const char *data, int len, int compress) = 0;
};
