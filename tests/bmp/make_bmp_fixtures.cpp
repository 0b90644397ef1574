// Writes the committed bitmap fixtures (tests/data/bmp/generated) from the table in
// bmp_fixtures.h. Usage: make_bmp_fixtures <dir>
#include <cstdio>
#include <string>

#include "bmp_fixtures.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bmp_fixtures <dir>\n");
    return 2;
  }
  for (const bmptest::Fixture &f : bmptest::MakeFixtures()) {
    std::string path = std::string(argv[1]) + "/" + f.name + ".bmp";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(f.file.data(), 1, f.file.size(), out) != f.file.size() ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "make_bmp_fixtures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
