// What the machine harnesses share: writing the data files a ROM includes and running the
// assemblers and linkers that build it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes the bytes to the file; false when it cannot be written.
bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
bool WriteText(const std::string &path, const std::string &text);
std::vector<uint8_t> ReadBytes(const std::string &path);

// Creates the folder (and its parents); false when it cannot.
bool MakeFolder(const std::string &path);

// Runs the command in `folder` with its output kept in `log`; an empty text on success, else the
// command and what it printed.
std::string RunTool(const std::string &folder, const std::string &command, const std::string &log);
