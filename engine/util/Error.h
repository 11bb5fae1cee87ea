// The engine's single message function and its process-wide callback.
#pragma once

enum ErrorCategory {
  errSyntaxWarning = 0, // recoverable oddities of a file
  errSyntaxError,       // malformed file content
  errConfig,            // configuration files and resources
  errCommandLine,       // bad caller arguments
  errIO,                // files that cannot be opened, read or written
  errNotAllowed,        // operations the document's permissions forbid
  errUnimplemented,     // valid PDF that the engine does not support
  errInternal           // engine faults, including fatal memory errors
};

typedef void (*ErrorCallback)(void *data, ErrorCategory category, int pos, const char *msg);

// Identifies one registration; 0 is never handed out.
typedef unsigned long long ErrorCallbackToken;

// Registers the callback (replacing any earlier one) and returns its token.
// Called from inside a callback it changes nothing and returns 0.
// Waits for calls of the previous callback that are in flight, so once this
// returns the previous data pointer is no longer used.
ErrorCallbackToken setErrorCallback(ErrorCallback callback, void *data);

// Removes the registration with this token, if it is still the current one,
// and waits for its calls in flight. The owner of the data calls it before
// the data goes away.
void removeErrorCallback(ErrorCallbackToken token);

// While one lives, a message this thread reports again (same category,
// position and text) is dropped: for work that interprets the same content
// more than once, whose problems are then told once. Scopes nest; the
// outermost decides.
class ErrorOnceScope {
public:
  ErrorOnceScope();
  ~ErrorOnceScope();
  ErrorOnceScope(const ErrorOnceScope &) = delete;
  ErrorOnceScope &operator=(const ErrorOnceScope &) = delete;

private:
  bool outermost;
};

// Display name of a category ("Syntax Warning", ...).
const char *getErrorCategoryName(ErrorCategory category);

// pos is a byte offset into the file or content stream, or -1. The format
// uses the GString placeholder language. A callback that calls error itself
// (on the same thread) has that message dropped.
void error(ErrorCategory category, int pos, const char *fmt, ...);
