#include "util/Error.h"

#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <string>
#include <unordered_set>

#include "util/GString.h"
#include "util/gmem.h"

namespace {

// One registration. Calls count themselves in inFlight; whoever replaces or
// removes the registration waits until that count is 0 and then deletes it,
// so its data pointer is never used after that returns. New calls see the
// new registration at once, so a stream of messages cannot hold a change up.
struct Registration {
  ErrorCallback callback;
  void *data;
  ErrorCallbackToken token;
  int inFlight;
};

std::mutex registrationMutex;
std::condition_variable callsDone;
Registration *current = nullptr;
ErrorCallbackToken lastToken = 0;

thread_local bool insideCallback = false;
// The messages told under this thread's outermost ErrorOnceScope.
thread_local std::unordered_set<std::string> *toldOnce = nullptr;

// Under the lock: makes next current and waits for the old one's calls.
void retireCurrent(std::unique_lock<std::mutex> &lock, Registration *next) {
  Registration *old = current;
  current = next;
  if (old) {
    callsDone.wait(lock, [old] { return old->inFlight == 0; });
    delete old;
  }
}

const char *const categoryNames[] = {
    "Syntax Warning", "Syntax Error",     "Config Error",          "Command Line Error",
    "I/O Error",      "Permission Error", "Unimplemented Feature", "Internal Error",
};

void reportMemError(const char *msg) { error(errInternal, -1, "{0:s}", msg); }

// Fatal memory errors go through the error callback as well.
const bool memReporterInstalled = (setGMemErrorReporter(&reportMemError), true);

} // namespace

ErrorOnceScope::ErrorOnceScope() : outermost(toldOnce == nullptr) {
  if (outermost) toldOnce = new std::unordered_set<std::string>;
}

ErrorOnceScope::~ErrorOnceScope() {
  if (!outermost) return;
  delete toldOnce;
  toldOnce = nullptr;
}

ErrorCallbackToken setErrorCallback(ErrorCallback callback, void *data) {
  // A callback changing the registration would wait for itself.
  if (insideCallback) return 0;
  std::unique_lock<std::mutex> lock(registrationMutex);
  ErrorCallbackToken token = ++lastToken;
  retireCurrent(lock, new Registration{callback, data, token, 0});
  return token;
}

void removeErrorCallback(ErrorCallbackToken token) {
  if (token == 0 || insideCallback) return;
  std::unique_lock<std::mutex> lock(registrationMutex);
  if (current && current->token == token) {
    retireCurrent(lock, nullptr);
  }
}

const char *getErrorCategoryName(ErrorCategory category) {
  int i = static_cast<int>(category);
  if (i < 0 || i > static_cast<int>(errInternal)) return "Unknown Error";
  return categoryNames[i];
}

void error(ErrorCategory category, int pos, const char *fmt, ...) {
  (void)memReporterInstalled;
  va_list args;
  va_start(args, fmt);
  GString *msg = GString::formatv(fmt, args);
  va_end(args);
  if (toldOnce &&
      !toldOnce->insert(std::to_string(category) + ' ' + std::to_string(pos) + ' ' + msg->getCString()).second) {
    delete msg;
    return;
  }
  Registration *r = nullptr;
  if (!insideCallback) {
    std::lock_guard<std::mutex> lock(registrationMutex);
    if (current && current->callback) {
      r = current;
      ++r->inFlight;
    }
  }
  if (r) {
    insideCallback = true;
    r->callback(r->data, category, pos, msg->getCString());
    insideCallback = false;
    std::lock_guard<std::mutex> lock(registrationMutex);
    if (--r->inFlight == 0) callsDone.notify_all();
  }
  delete msg;
}
