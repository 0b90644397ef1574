// Writing a conversion: binary parts (data, .pal or a shade register's byte, .map, .attr;
// little-endian) or one C file with its header. All parts go to temporary files beside their
// names and replace them only when every part is complete, so a failure leaves no file behind
// and no earlier conversion half-replaced.
#include <stdio.h>
#include <string.h>

#include <string>

#include "tilekit.h"

namespace {

const char kCreateFailed[] = " error: could not create output file ";
const char kWriteFailed[] = " error: write error ";
const char kReplaceFailed[] = " error: could not replace the output file ";

// The suffix of a part being written; a later conversion reuses (overwrites) a stale one.
const char kPartSuffix[] = ".part~";
// The suffix an earlier conversion's file takes while the new parts move in.
const char kAsideSuffix[] = ".old~";

size_t NameStart(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// Where the extension's dot is, or npos (a leading dot names a file, not an extension).
size_t ExtensionDot(const std::string &path) {
  const size_t start = NameStart(path), dot = path.rfind('.');
  return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

bool EndsWithC(const std::string &path) {
  const size_t dot = ExtensionDot(path);
  return dot != std::string::npos && dot + 2 == path.size() &&
         (path[dot + 1] == 'c' || path[dot + 1] == 'C');
}

// The words' bytes in file order (low byte first): the words themselves on a little-endian
// host, so the map is never copied; else a copy in scratch.
const void *LittleEndianBytes(const std::vector<uint16_t> &words, std::vector<uint8_t> &scratch) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (uint16_t w : words) {
    scratch.push_back(uint8_t(w & 0xFF));
    scratch.push_back(uint8_t(w >> 8));
  }
  return scratch.data();
#else
  (void)scratch;
  return words.data();
#endif
}

// The files of one conversion, each written whole to its temporary name first.
struct PartSet {
  std::vector<std::string> finals, temps;

  ~PartSet() {
    for (const std::string &t : temps)
      remove(t.c_str());
  }

  // Writes size bytes to final's temporary name; null or the failure text.
  const char *Add(const std::string &final, const void *bytes, size_t size) {
    const std::string temp = final + kPartSuffix;
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
      return kCreateFailed;
    temps.push_back(temp);
    finals.push_back(final);
    const bool written = fwrite(bytes, 1, size, f) == size;
    return fclose(f) == 0 && written ? nullptr : kWriteFailed;
  }
  const char *Add(const std::string &final, const std::string &text) {
    return Add(final, text.data(), text.size());
  }

  // Puts every part in place, all or none: the files already there are moved aside first (so no
  // rename replaces a file: ext4 writes a file's data out at once when one does, 4-7 ms a file
  // here), then the parts are moved in, then the old files removed. On a failure the parts
  // moved in go and the old files come back.
  const char *Commit() {
    std::vector<std::string> asides;
    size_t moved = 0;
    bool ok = true;
    for (size_t i = 0; ok && i < finals.size(); ++i) {
      const std::string aside = finals[i] + kAsideSuffix;
      asides.push_back(FileExists(finals[i].c_str()) ? aside : std::string());
      ok = asides[i].empty() || ReplaceFileWith(finals[i].c_str(), aside.c_str());
      if (!ok)
        asides[i].clear();
    }
    while (ok && moved < temps.size()) {
      ok = ReplaceFileWith(temps[moved].c_str(), finals[moved].c_str());
      moved += ok;
    }
    for (size_t i = 0; !ok && i < moved; ++i)
      remove(finals[i].c_str());
    for (size_t i = 0; i < asides.size(); ++i) {
      if (asides[i].empty())
        continue;
      if (ok)
        remove(asides[i].c_str());
      else
        ReplaceFileWith(asides[i].c_str(), finals[i].c_str());
    }
    if (ok)
      temps.clear();
    return ok ? nullptr : kReplaceFailed;
  }
};

const char *WriteBinary(const TileOutput &out, const std::string &path) {
  PartSet parts;
  std::vector<uint8_t> scratch;
  const char *failed = parts.Add(path, out.data.data(), out.data.size());
  const std::string shades = out.shadeRegister ? std::string(".") + out.shadeRegister : "";
  if (!failed && out.shadeRegister) // a register of shades: its one byte
    failed = parts.Add(CompanionPath(path, shades.c_str()), &out.shadeValue, 1);
  else if (!failed)
    failed = parts.Add(CompanionPath(path, ".pal"), LittleEndianBytes(out.palette, scratch),
                       2 * out.palette.size());
  scratch.clear();
  if (!failed && out.hasMap && out.byteMap) // affine: one byte an entry
    scratch.assign(out.map.begin(), out.map.end());
  if (!failed && out.hasMap)
    failed = parts.Add(CompanionPath(path, ".map"),
                       out.byteMap ? scratch.data() : LittleEndianBytes(out.map, scratch),
                       (out.byteMap ? 1 : 2) * out.map.size());
  if (!failed && out.hasAttributes)
    failed = parts.Add(CompanionPath(path, ".attr"), out.attributes.data(), out.attributes.size());
  return failed ? failed : parts.Commit();
}

// ---- C source ----

std::string Upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return s;
}

std::string Hex(unsigned long value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "0x%0*lX", digits, value);
  return text;
}

// One array: a definition in the C file, a declaration and a byte size in the header.
void AppendArray(std::string &c, std::string &h, const std::string &name, unsigned size,
                 const std::vector<unsigned long> &values, unsigned long bytes) {
  const std::string type = size == 4   ? "unsigned int"
                           : size == 2 ? "unsigned short"
                                       : "unsigned char";
  const std::string count = std::to_string(values.size());
  const unsigned perLine = size == 4 ? 8 : size == 2 ? 12 : 16;
  h += "#define " + Upper(name) + "_SIZE " + std::to_string(bytes) + " /* bytes */\n";
  h += "extern const " + type + " " + name + "[" + count + "];\n";
  c += "\nconst " + type + " " + name + "[" + count + "] VELBRIX_ALIGN4 = {\n";
  for (size_t i = 0; i < values.size(); ++i) {
    c += Hex(values[i], int(2 * size)) + ",";
    c += (i + 1) % perLine == 0 || i + 1 == values.size() ? "\n" : " ";
  }
  c += "};\n";
}

// Every array starts on a 4-byte boundary, so 32-bit copies (DMA, CpuFastSet) can move the
// palette and the map as well as the tiles.
const char kAlignMacro[] = "\n#ifndef VELBRIX_ALIGN4\n"
                           "#if defined(__GNUC__)\n"
                           "#define VELBRIX_ALIGN4 __attribute__((aligned(4)))\n"
                           "#else\n"
                           "#define VELBRIX_ALIGN4\n"
                           "#endif\n"
                           "#endif\n";

std::vector<unsigned long> Words16(const std::vector<uint16_t> &v) {
  return std::vector<unsigned long>(v.begin(), v.end());
}

// Four bytes a word, little-endian as the machines read them; the last word is padded with 0.
std::vector<unsigned long> Words32(const std::vector<uint8_t> &bytes) {
  std::vector<unsigned long> words((bytes.size() + 3) / 4, 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    words[i / 4] |= (unsigned long)bytes[i] << (8 * (i % 4));
  return words;
}

// The header's file name for the #include line, when it is safe to quote as it stands.
std::string IncludeLine(const std::string &headerPath) {
  const std::string name = headerPath.substr(NameStart(headerPath));
  if (name.find_first_of("\"\\\n\r") != std::string::npos)
    return std::string();
  return "#include \"" + name + "\"\n";
}

const char *WriteC(const TileOutput &out, const std::string &path) {
  const std::string id = CIdentifier(path), guard = Upper(id) + "_H";
  const std::string header = path.substr(0, path.size() - 1) + "h";
  const std::string maker = out.maker ? out.maker : "velbrix";
  std::string c = "/* Made by " + maker + "; declared in the header of the same name. */\n" +
                  IncludeLine(header) + kAlignMacro;
  std::string h = "/* Made by " + maker + ". */\n#ifndef " + guard + "\n#define " + guard + "\n\n";
  if (out.shadeRegister) {
    const std::string name = out.shadeRegister;
    AppendArray(c, h, id + "_" + name, 1, {out.shadeValue}, 1);
    h += "#define " + Upper(id + "_" + name) + "_VALUE " + Hex(out.shadeValue, 2) + "\n";
  } else {
    AppendArray(c, h, id + "_pal", 2, Words16(out.palette), 2 * out.palette.size());
  }
  AppendArray(c, h, id + (out.bitmap ? "_bitmap" : "_tiles"), 4, Words32(out.data),
              out.data.size());
  if (out.hasMap) {
    const unsigned entry = out.byteMap ? 1 : 2;
    AppendArray(c, h, id + "_map", entry, Words16(out.map), entry * out.map.size());
    h += "#define " + Upper(id) + "_MAP_WIDTH " + std::to_string(out.mapWidth) + " /* tiles */\n";
    h += "#define " + Upper(id) + "_MAP_HEIGHT " + std::to_string(out.mapHeight) + "\n";
  }
  if (out.hasAttributes)
    AppendArray(c, h, id + "_attr", 1,
                std::vector<unsigned long>(out.attributes.begin(), out.attributes.end()),
                out.attributes.size());
  h += "\n#endif\n";
  PartSet parts;
  const char *failed = parts.Add(path, c);
  if (!failed)
    failed = parts.Add(header, h);
  return failed ? failed : parts.Commit();
}

bool IsKeyword(const std::string &s) {
  static const char *const kKeywords[] = {
      "auto",     "break",  "case",   "char",     "const",    "continue", "default",  "do",
      "double",   "else",   "enum",   "extern",   "float",    "for",      "goto",     "if",
      "inline",   "int",    "long",   "register", "restrict", "return",   "short",    "signed",
      "sizeof",   "static", "struct", "switch",   "typedef",  "union",    "unsigned", "void",
      "volatile", "while",  "asm",    "bool",     "true",     "false"};
  for (const char *k : kKeywords)
    if (s == k)
      return true;
  return false;
}

} // namespace

std::string CompanionPath(const std::string &outputPath, const char *part) {
  const size_t dot = ExtensionDot(outputPath);
  if (dot == std::string::npos)
    return outputPath + part;
  return outputPath.substr(0, dot) + part + outputPath.substr(dot);
}

std::string CIdentifier(const std::string &outputPath) {
  const size_t start = NameStart(outputPath), dot = ExtensionDot(outputPath);
  std::string id =
      outputPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
  for (char &c : id) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep)
      c = '_';
  }
  const bool letterFirst =
      !id.empty() && ((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= 'A' && id[0] <= 'Z'));
  if (!letterFirst || IsKeyword(id))
    id = "data_" + id;
  return id;
}

const char *WriteTileOutput(const TileOutput &out, const char *outputPath) {
  const std::string path = outputPath;
  return EndsWithC(path) ? WriteC(out, path) : WriteBinary(out, path);
}
