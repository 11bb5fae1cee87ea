// Runs a fuzz target over files and folders of inputs, once each, without
// libFuzzer: the regression cases in the ordinary test build.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int runFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  return 0;
}

int runPath(const std::string &path, int *count) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0; // an absent folder has no cases
  if (!S_ISDIR(st.st_mode)) {
    ++*count;
    return runFile(path);
  }
  DIR *d = opendir(path.c_str());
  if (!d) return 1;
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  int failed = 0;
  for (const std::string &n : names) failed |= runPath(path + "/" + n, count);
  return failed;
}

} // namespace

int main(int argc, char **argv) {
  int failed = 0, count = 0;
  for (int i = 1; i < argc; ++i) failed |= runPath(argv[i], &count);
  std::printf("%d inputs run\n", count);
  return failed;
}
