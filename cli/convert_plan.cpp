// The convert command's output plan and its same-file checks. A written file is named by its
// identity when it exists, else by the identity of the nearest existing folder above it and the
// names below that folder, compared the way the file system compares them.
#include "convert_plan.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "cli_files.h"
#include "conversion.h"

namespace {

std::string ProposedName(const char *image, const char *extension) {
  std::vector<char> path(std::strlen(image) + std::strlen(extension) + 2);
  std::strcpy(path.data(), image);
  ProposeOutputName(path.data(), path.size(), extension); // the buffer always has room
  return path.data();
}

// Splits path after its last separator: the folder part as written (separator kept, empty when
// there is none) and the last name.
void SplitLast(const std::string &path, std::string *folder, std::string *name) {
  size_t cut = path.size();
  while (cut > 0 && !IsPathSeparator(path[cut - 1]))
    --cut;
  *folder = path.substr(0, cut);
  *name = path.substr(cut);
}

std::string LastName(const std::string &path) {
  std::string folder, name;
  SplitLast(path, &folder, &name);
  return name;
}

// dir and name joined by the separator dir itself uses last, so that a printed path never mixes
// them ("out\\sprite4\\sprite.bin"); '/' when dir has none.
std::string InFolder(const std::string &dir, const std::string &name) {
  if (IsPathSeparator(dir.back()))
    return dir + name;
  char separator = '/';
  for (char c : dir)
    if (c != ':' && IsPathSeparator(c))
      separator = c;
  return dir + separator + name;
}

// folder as SplitLast gives it, as a path that opens that folder ("dir/." , "C:.", ".").
std::string Openable(const std::string &folder) {
  return folder + ".";
}

// folder as SplitLast gives it, as a path to walk on from: without its trailing separators
// ("dir//" is "dir"; a drive's "C:" stays).
std::string Trimmed(std::string folder) {
  while (!folder.empty() && IsPathSeparator(folder.back()) && folder.back() != ':')
    folder.pop_back();
  return folder;
}

std::string Hex(const FileIdentity &id) {
  char text[40];
  std::snprintf(text, sizeof text, "%llx:%llx", (unsigned long long)id.volume,
                (unsigned long long)id.file);
  return text;
}

// A text that two paths share exactly when they lead to the same file: "=" and the identity of an
// existing file; "@" the identity of the nearest existing folder above and the names below it,
// with "." dropped and ".." matched lexically against the missing folders it undoes (they do not
// exist yet, so no link can bend them; --out-dir makes them before writing); "?" and the path
// when no folder above could be looked at.
std::string WhereWritten(const std::string &path) {
  FileIdentity id;
  if (IdentifyFile(path.c_str(), &id))
    return "=" + Hex(id);
  std::string rest = path, tail;
  int pending = 0; // ".." names still to be matched by a name above them
  for (;;) {
    std::string folder, name;
    SplitLast(rest, &folder, &name);
    if (name == "..")
      ++pending;
    else if (!name.empty() && name != "." && pending > 0)
      --pending;
    else if (!name.empty() && name != ".")
      tail = tail.empty() ? name : name + "/" + tail;
    std::string up = Openable(folder);
    for (int i = 0; i < pending; ++i)
      up += "/..";
    if (IdentifyFile(up.c_str(), &id)) {
      // Once the missing folders are made, the path leads where the lexical walk says.
      FileIdentity there;
      if (IdentifyFile((tail.empty() ? up : up + "/" + tail).c_str(), &there))
        return "=" + Hex(there);
      return "@" + Hex(id) + "/" + FoldedEntryName(tail);
    }
    folder = Trimmed(folder);
    if (folder.empty() || folder.size() >= rest.size())
      return "?" + FoldedEntryName(path);
    rest = folder;
  }
}

} // namespace

std::vector<PlannedOutput> PlanOutputs(const std::vector<const char *> &images, const char *output,
                                       const char *outDir, const PluginInfo &entry) {
  std::vector<PlannedOutput> plan;
  for (const char *image : images) {
    if (output)
      plan.push_back({image, output, false});
    else if (!entry.saveSpec)
      plan.push_back({image, image, true});
    else if (outDir)
      plan.push_back(
          {image, InFolder(outDir, LastName(ProposedName(image, entry.saveSpec->defaultExtension))),
           false});
    else
      plan.push_back({image, ProposedName(image, entry.saveSpec->defaultExtension), false});
  }
  return plan;
}

namespace {

// The identity of each image that exists, by its place in the plan ("" for one that does not).
std::vector<std::string> ImageIdentities(const std::vector<PlannedOutput> &plan) {
  std::vector<std::string> ids;
  for (const PlannedOutput &p : plan) {
    FileIdentity id;
    ids.push_back(IdentifyFile(p.image, &id) ? "=" + Hex(id) : "");
  }
  return ids;
}

// What CheckPlannedOutputs found: whether anything was refused, and whether a refusal is one that
// another output for each image would cure.
struct Refusals {
  bool any = false, curable = false;
};

void RefuseOutputOntoInput(const PlannedOutput &p, const std::string &where, const std::string &id,
                           const char *input, Refusals *r) {
  r->any = r->curable = true;
  if (where == id)
    std::fprintf(stderr, "velbrix-cli: %s -> %s: refused: the output is the image itself\n",
                 p.image, p.output.c_str());
  else
    std::fprintf(stderr, "velbrix-cli: %s -> %s: refused: the output is the input %s\n", p.image,
                 p.output.c_str(), input);
}

void RefuseSharedOutput(const PlannedOutput &first, const PlannedOutput &p, bool sameImage,
                        Refusals *r) {
  r->any = true;
  if (sameImage) {
    std::fprintf(stderr, "velbrix-cli: refused: %s and %s are one image named twice\n", first.image,
                 p.image);
    return;
  }
  r->curable = true;
  std::fprintf(stderr, "velbrix-cli: refused: %s and %s would both write %s\n", first.image,
               p.image, p.output.c_str());
}

} // namespace

bool CheckPlannedOutputs(const std::vector<PlannedOutput> &plan, bool proposed) {
  const std::vector<std::string> ids = ImageIdentities(plan);
  std::map<std::string, const char *> inputs; // identity of each image that exists
  for (size_t i = 0; i < plan.size(); ++i)
    if (!ids[i].empty())
      inputs.emplace(ids[i], plan[i].image);
  Refusals refusals;
  std::map<std::string, size_t> outputs; // where each output lands, by its first image
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlannedOutput &p = plan[i];
    if (p.ownPath || ids[i].empty())
      continue; // an image that cannot be opened fails alone and writes nothing
    const std::string where = WhereWritten(p.output);
    const auto input = inputs.find(where);
    if (input != inputs.end())
      RefuseOutputOntoInput(p, where, ids[i], input->second, &refusals);
    const auto first = outputs.emplace(where, i);
    if (!first.second)
      RefuseSharedOutput(plan[first.first->second], p, ids[first.first->second] == ids[i],
                         &refusals);
  }
  if (refusals.any)
    std::fprintf(stderr, "velbrix-cli: nothing converted, nothing written%s\n",
                 proposed && refusals.curable
                     ? "; use -o or --out-dir to give each image an output of its own"
                     : "");
  return !refusals.any;
}

std::string MissingOutputFolder(const std::string &output) {
  std::string folder, name;
  SplitLast(output, &folder, &name);
  if (folder.empty() || IsFolder(Openable(folder).c_str()))
    return "";
  return Trimmed(folder);
}

namespace {

// Makes dir, and first those folders above it that are missing: an existing folder (a share's
// root, a folder the user may not write to) is never touched.
bool MakeFolders(const std::string &dir, std::vector<std::string> *made) {
  bool madeHere = false;
  if (!MakeFolder(dir.c_str(), &madeHere)) {
    std::string parent, name;
    SplitLast(dir, &parent, &name);
    parent = Trimmed(parent);
    if (parent.empty() || parent.size() >= dir.size() || !MakeFolders(parent, made) ||
        !MakeFolder(dir.c_str(), &madeHere))
      return false;
  }
  if (madeHere)
    made->push_back(dir);
  return true;
}

} // namespace

bool MakeOutputFolder(const std::string &dir, std::vector<std::string> *made) {
  if (MakeFolders(dir, made))
    return true;
  std::fprintf(stderr, "velbrix-cli: cannot make the output folder %s\n", dir.c_str());
  return false;
}

void RemoveEmptyFolders(const std::vector<std::string> &made) {
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
    RemoveEmptyFolder(folder->c_str());
}
