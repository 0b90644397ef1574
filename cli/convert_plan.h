// Where velbrix-cli convert writes each image of a batch, and the batch's refusals, decided before
// any converter runs: an output that is one of the inputs, or two images writing one output.
#pragma once
#include <string>
#include <vector>

#include "velbrix_plugin.h"

struct PlannedOutput {
  const char *image;
  std::string output;
  // The converter has no save dialog and is handed the image's own path, as the window does;
  // such a converter may only look at it, so it is left out of the checks.
  bool ownPath;
};

// One output per image: -o (output), DIR/ and the proposed name (outDir), or the name the
// window's save dialog would propose, with the converter's extension.
std::vector<PlannedOutput> PlanOutputs(const std::vector<const char *> &images, const char *output,
                                       const char *outDir, const PluginInfo &entry);

// Prints every output that is the same file as an input (whatever the spelling or link that leads
// to it), every pair of images that would write one file, existing or not, and every image named
// twice; true when none. proposed: the outputs are the proposed names beside the images, where
// the hint to use -o or --out-dir helps.
bool CheckPlannedOutputs(const std::vector<PlannedOutput> &plan, bool proposed);

// The folder part of output, as written, when it leads to no existing folder; empty when it does
// or output has none (the current folder).
std::string MissingOutputFolder(const std::string &output);

// Makes dir and any missing folders above it, adding each folder it made to *made (outermost
// first); false, with a message on stderr, when it fails.
bool MakeOutputFolder(const std::string &dir, std::vector<std::string> *made);

// Removes the folders of made that are empty, innermost first, so that a batch that wrote nothing
// leaves none of the folders it made; a folder that holds anything stays.
void RemoveEmptyFolders(const std::vector<std::string> &made);
