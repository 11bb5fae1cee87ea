// An HTTPS peer for the network tests: `openssl s_server -WWW` on
// 127.0.0.1, a free port, with a self-signed certificate made for it. It
// serves the files of its own folder. Stopped when the object goes.
#pragma once

#include <string>
#include <sys/types.h>

#include "TempDir.h"

namespace zztest {

class TlsPeer {
public:
  TlsPeer();
  ~TlsPeer();
  TlsPeer(const TlsPeer &) = delete;
  TlsPeer &operator=(const TlsPeer &) = delete;

  // False when openssl could not start; error() says why.
  bool running() const { return port != 0; }
  const std::string &error() const { return why; }
  // "https://127.0.0.1:port/" followed by the name.
  std::string url(const std::string &name) const;
  // A file the peer serves.
  void write(const std::string &name, const std::string &data) const;

private:
  TempDir dir;
  pid_t pid = -1;
  int output = -1;
  int port = 0;
  std::string why;
};

} // namespace zztest
