// The release's version in the built files, read back as Windows reads it: the VERSIONINFO of
// velbrix.exe, velbrix-cli.exe and the sample module (product name, description, the project's
// version), the programs' manifest (UTF-8 code page, long paths), and velbrix-cli --version.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

// Builds the Windows path of a built file beside the tests by turning every forward slash of
// VX_BIN_DIR into a backslash, so a directory such as "out/bin" and "velbrix.exe" give
// "out\bin\velbrix.exe" with one kind of separator throughout.
std::string Beside(const char *name) {
  std::string path = VX_BIN_DIR;
  for (char &c : path)
    if (c == '/')
      c = '\\';
  return path + "\\" + name;
}

// Holds a file's raw version block and answers queries into it; ReadVersionInfo always leaves the
// block non-empty, so both queries have memory to search even when the file has no version
// resource.
struct VersionInfo {
  std::vector<char> block;
  // Looks up a string field in the 040904B0 string table; the reported length counts the
  // terminating NUL, so one character is dropped, and a missing field gives "(none)" so a failed
  // comparison still prints a readable value.
  std::string Text(const char *field) {
    char query[64];
    snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", field);
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), query, reinterpret_cast<void **>(&value), &length))
      return "(none)";
    return std::string(value, length ? length - 1 : 0);
  }
  // The root query "\\" yields the fixed part; when it is absent or shorter than the struct, a
  // zeroed struct comes back, and its zero signature then fails the signature check instead of the
  // test reading stray memory.
  VS_FIXEDFILEINFO Fixed() {
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length);
    return fixed && length >= sizeof *fixed ? *fixed : VS_FIXEDFILEINFO{};
  }
};

VersionInfo ReadVersionInfo(const std::string &path) {
  VersionInfo info;
  DWORD handle = 0, size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  info.block.resize(size);
  // A size of zero or a failed read replaces the block with 4096 zero bytes, so the later queries
  // fail cleanly rather than work on an empty vector.
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.block.data()))
    info.block.assign(4096, 0);
  return info;
}

std::string ReadManifest(const std::string &path) {
  // Loaded as a data file, the module's code is never run; only its resources are read.
  HMODULE file = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!file)
    return "";
  std::string text;
  // The resource of type 24 and id 1, copied as text; a file without it gives an empty string,
  // which is exactly what the modules must give.
  if (HRSRC found = FindResourceA(file, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)))
    text.assign(static_cast<const char *>(LockResource(LoadResource(file, found))),
                SizeofResource(file, found));
  FreeLibrary(file);
  return text;
}

// fileType is compared with dwFileType; manifest says whether the file must carry the UTF-8 code
// page and long-path settings or carry no manifest at all.
struct FileCase {
  const char *name, *description;
  DWORD fileType;
  bool manifest;
};

const FileCase kFiles[] = {
    {"velbrix.exe", "velbrix picture converter", VFT_APP, true},
    {"velbrix-cli.exe", "velbrix command-line converter", VFT_APP, true},
    {"velbrix plugin.vxm", "velbrix sample module: raw 16-bit 5:5:5 words", VFT_DLL, false},
    {"velbrix tiles.vxm", "velbrix tiles module: GBA/NDS tiles, palettes, maps, bitmaps", VFT_DLL,
     false},
    {"velbrix tiles_gameboy.vxm", "velbrix Game Boy module: DMG and GBC tiles, maps, palettes",
     VFT_DLL, false},
    {"velbrix tiles_snes.vxm",
     "velbrix SNES module: 2, 4 and 8bpp background tiles, maps, palettes; sprites; mode 7",
     VFT_DLL, false},
};

TEST(VersionResource, EveryFileCarriesTheProjectsVersion) {
  unsigned major = 0, minor = 0, patch = 0;
  // VX_VERSION must hold three dotted numbers; the fixed words then pack them as major << 16 |
  // minor and patch << 16, so "1.4.2" gives 0x00010004 and 0x00020000, leaving the fourth part
  // zero.
  ASSERT_EQ(sscanf(VX_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  for (const FileCase &f : kFiles) {
    SCOPED_TRACE(f.name);
    VersionInfo info = ReadVersionInfo(Beside(f.name));
    EXPECT_EQ(info.Text("ProductName"), "velbrix");
    EXPECT_EQ(info.Text("FileDescription"), f.description);
    EXPECT_EQ(info.Text("ProductVersion"), VX_VERSION);
    EXPECT_EQ(info.Text("FileVersion"), VX_VERSION);
    EXPECT_EQ(info.Text("OriginalFilename"), f.name);
    EXPECT_NE(info.Text("LegalCopyright").find("MIT"), std::string::npos);
    VS_FIXEDFILEINFO fixed = info.Fixed();
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, DWORD(major << 16 | minor));
    EXPECT_EQ(fixed.dwFileVersionLS, DWORD(patch << 16));
    EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);
    EXPECT_EQ(fixed.dwFileType, f.fileType);

    const std::string manifest = ReadManifest(Beside(f.name));
    if (f.manifest) {
      EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/"
                              "WindowsSettings\">UTF-8</activeCodePage>"),
                std::string::npos)
          << manifest;
      EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
    } else {
      EXPECT_EQ(manifest, ""); // a module follows its host's code page
    }
  }
}

TEST(VersionResource, CliPrintsTheVersion) {
  CliRun run = RunCliProgram({"--version"}, "version");
  EXPECT_EQ(run.exitCode, 0);
  // On this platform the CLI ends its version line with "\r\n".
  EXPECT_EQ(run.out, std::string("velbrix-cli ") + VX_VERSION + "\r\n");
  EXPECT_EQ(run.err, "");
}

} // namespace
