// File and process helpers of the machine harnesses (POSIX: the emulated machines run natively).
#include "machine_tools.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// The stream is opened in binary mode, so the bytes land in the file unchanged.
bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // The result is false when the file could not be opened or the write failed.
  return bool(file);
}

bool WriteText(const std::string &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return bool(file);
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  // Reads every byte up to the end of the file; a file that cannot be opened gives an empty
  // vector.
  return {std::istreambuf_iterator<char>(file), {}};
}

bool MakeFolder(const std::string &path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // Success is judged by whether the folder exists afterwards, so an existing folder counts as
  // success and the error from creation is not looked at.
  return std::filesystem::is_directory(path, error);
}

std::string RunTool(const std::string &folder, const std::string &command, const std::string &log) {
  // Folder and log are wrapped in single quotes, but the command goes to the shell as it is;
  // standard output and error both go to the log inside the folder.
  const std::string line = "cd '" + folder + "' && " + command + " >'" + log + "' 2>&1";
  if (std::system(line.c_str()) == 0)
    return "";
  // The log is read from the folder because the command ran there after the cd.
  const std::vector<uint8_t> output = ReadBytes(folder + "/" + log);
  return "failed: " + command + "\n" + std::string(output.begin(), output.end());
}
