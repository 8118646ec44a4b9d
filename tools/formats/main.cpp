// fexo_formats: writes what the build takes from the format table, for the files made at build
// time. "fexo_formats cmake FILE" writes a CMake script that sets FEXO_MIME_TYPES (the MIME types
// of every readable format, each followed by ';', as a desktop entry lists them) and
// FEXO_WRITTEN_FORMATS ("BMP, PNG or JPEG").
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/PictureFormat.h"

namespace {

// Quoted for a CMake string (a list separator stays as it is: the value is one text).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\' || c == '$') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 || std::strcmp(argv[1], "cmake") != 0) {
    std::fputs("usage: fexo_formats cmake FILE\n", stderr);
    return 2;
  }
  std::string mimeTypes;
  for (const std::string& type : fexo::ReadableMimeTypes()) mimeTypes += type + ";";
  const std::vector<const fexo::TPictureFormat*> written = fexo::WritableFormats();
  std::string names;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i > 0) names += i + 1 == written.size() ? " or " : ", ";
    names += written[i]->name;
  }
  const std::string text = "set(FEXO_MIME_TYPES " + Quoted(mimeTypes) +
                           ")\nset(FEXO_WRITTEN_FORMATS " + Quoted(names) + ")\n";
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  const bool complete = std::fputs(text.c_str(), out) >= 0;
  if (std::fclose(out) != 0 || !complete) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
