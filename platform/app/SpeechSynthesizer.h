// Speech through espeak-ng when it is installed (found on PATH), else
// unavailable: startSpeakingString then answers false and nothing happens.
//
// The text comes from documents, so it never reaches a shell or the
// program's arguments: the program is started directly with the fixed
// arguments of arguments() and reads the text on its standard input. PATH
// entries that are not absolute are not searched. One utterance at a time:
// a new one stops the one before. When an utterance ends (spoken, stopped
// or failed), the delegate hears of it on the main loop. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plat {

class SpeechSynthesizer;

class SpeechSynthesizerDelegate {
public:
  virtual ~SpeechSynthesizerDelegate() = default;
  // finished: the program read the whole text and ended without an error.
  virtual void didFinishSpeaking(SpeechSynthesizer &, bool finished) { (void)finished; }
};

class SpeechSynthesizer {
public:
  static constexpr const char *programName = "espeak-ng";
  // Longer texts are cut at a character boundary.
  static constexpr std::size_t maxTextBytes = 1u << 20;

  SpeechSynthesizer();
  ~SpeechSynthesizer();
  SpeechSynthesizer(const SpeechSynthesizer &) = delete;
  SpeechSynthesizer &operator=(const SpeechSynthesizer &) = delete;

  // The program's absolute path; empty when it is not installed.
  static std::string programPath();
  static bool isAvailable() { return !programPath().empty(); }
  // argv[1..] of every run: read UTF-8 text from standard input.
  static const std::vector<std::string> &arguments();

  void setDelegate(std::weak_ptr<SpeechSynthesizerDelegate> d) { weakDelegate = std::move(d); }
  // False when unavailable, the text is empty or not UTF-8, or the program
  // cannot be started.
  bool startSpeakingString(const std::string &text);
  void stopSpeaking();
  bool isSpeaking() const;

private:
  struct Run;
  void finished(const std::shared_ptr<Run> &run, bool ok);

  std::shared_ptr<Run> current;
  std::weak_ptr<SpeechSynthesizerDelegate> weakDelegate;
  std::shared_ptr<bool> alive;
};

} // namespace plat
