// zzpdf: command-line driver of the engine, for testing, measuring and
// demonstrating it.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Command {
  const char *name;
  const char *usage;
  int (*run)(int argc, char **argv);
};

int usage(FILE *out);

int cmdHelp(int, char **) { return usage(stdout); }

const Command commands[] = {
    {"help", "help                       this list", cmdHelp},
};

int usage(FILE *out) {
  std::fprintf(out, "usage: zzpdf COMMAND [ARGS]\n\ncommands:\n");
  for (const Command &c : commands) std::fprintf(out, "  %s\n", c.usage);
  return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage(stderr);
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") return usage(stdout);
  for (const Command &c : commands) {
    if (cmd == c.name) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "zzpdf: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
