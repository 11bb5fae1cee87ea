// One stage of an encoder chain: it transforms the bytes it is given and
// hands its output to the next stage; the last stage is a sink. A chain is
// referred to by its first stage, and deleting a stage deletes the rest.
// A bare CEncoder is a counting null sink.
#pragma once

class CEncoder {
public:
  explicit CEncoder(CEncoder *nextA = nullptr) : next(nextA) {}
  virtual ~CEncoder();
  CEncoder(const CEncoder &) = delete;
  CEncoder &operator=(const CEncoder &) = delete;

  // 1 on success.
  virtual int Open();
  // The number of bytes accepted: the whole length, or 0 on error.
  virtual long Encode(unsigned char *data, long len);
  // 1 on success: no stage of the chain failed.
  virtual int Close();

  CEncoder *GetNext() const { return next; }
  bool IsOpen() const { return open; }
  long long GetCount() const { return count; }
  // 0, or the stage's error code (see each stage).
  int GetError() const { return err; }

protected:
  // Hands bytes to the next stage; true when it took them all.
  bool passOn(unsigned char *data, long len) { return len <= 0 || (next && next->Encode(data, len) == len); }

  CEncoder *next;
  bool open = false;
  long long count = 0;
  int err = 0;
};
