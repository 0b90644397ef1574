// check-module's view of interface-2 records: the extension query as hosts bind it, each kept
// entry's record asked for and checked by the host's own rule, and the sets of option values the
// calls with options try (the defaults, then each option changed alone).
#include <cstring>

#include "check_module_internal.h"
#include "module_file.h"
#include "plugin_extension.h"

namespace {

// The name of the file a file option is set to for "a missing file", in the outputs' folder.
const char kMissingFile[] = "no-such-file.dat";

struct TrialValue {
  std::string value, shown;
};

// The values worth trying for option o: every choice, both ends of the range, no file and a file
// that does not exist.
std::vector<TrialValue> TrialValues(const PluginOption &o, const std::string &missing) {
  std::vector<TrialValue> values;
  if (o.kind == VX_OPTION_CHOICE) {
    for (const char *w = o.choices; *w; w += std::strlen(w) + 1)
      values.push_back({w, w});
  } else if (o.kind == VX_OPTION_INTEGER) {
    values.push_back({std::to_string(o.minimum), std::to_string(o.minimum)});
    if (o.maximum != o.minimum)
      values.push_back({std::to_string(o.maximum), std::to_string(o.maximum)});
  } else {
    values.push_back({"", "(nothing)"});
    values.push_back({missing, "(a missing file)"});
  }
  return values;
}

// The defaults first, then one set for each value that differs from its option's default.
std::vector<OptionValueSet> ValueSets(const PluginExtension &e, const std::string &scratch) {
  OptionValues defaults;
  DefaultOptionValues(e, &defaults);
  std::vector<OptionValueSet> sets = {{"defaults", OptionsText(e, defaults), ""}};
  const std::string missing = JoinPath(scratch, kMissingFile);
  for (uint32_t i = 0; i < e.optionCount; ++i) {
    const PluginOption &o = *e.options[i];
    for (const TrialValue &t : TrialValues(o, missing)) {
      OptionValues values = defaults;
      std::string why;
      if (!SetOptionValue(e, &values, o.name, t.value.c_str(), &why) ||
          values.values == defaults.values)
        continue;
      // A file option may name an output of its own: convert may write that one.
      const bool missingFile = o.kind == VX_OPTION_FILE && t.value == missing;
      sets.push_back({std::string(o.name) + "=" + t.shown, OptionsText(e, values),
                      missingFile ? kMissingFile : ""});
    }
  }
  return sets;
}

// What QueryExtension gave for one entry (asked twice), checked as the host checks it.
CheckedExtension CheckRecord(const PluginExtension *record, const PluginExtension *again,
                             const std::string &where, bool report, const std::string &scratch) {
  CheckedExtension checked;
  auto finding = [&](const std::string &text) {
    if (report)
      ReportFinding(where, text);
  };
  if (again != record)
    finding("QueryExtension gave " + HexAddress(record) + ", then " + HexAddress(again) +
            " for the same entry (it must give the same record every time)");
  if (!record)
    return checked;
  if (ReadableBytes(record, sizeof record->size) < sizeof record->size) {
    finding("the record at " + HexAddress(record) + " is not readable");
    return checked;
  }
  const size_t known = record->size < sizeof *record ? record->size : sizeof *record;
  if (ReadableBytes(record, known) < known) {
    finding("the record's first " + std::to_string(known) + " bytes are not all readable");
    return checked;
  }
  std::string why;
  if (!CheckPluginExtension(*record, &why)) {
    finding("refused: " + why + " (hosts then use the entry through ordinal 1 alone)");
    return checked;
  }
  checked.accepted = true;
  checked.record = CopyPluginExtension(*record);
  checked.sets = ValueSets(checked.record, scratch);
  return checked;
}

// "options I STATE COUNT PREVIEW SETS" for the report's table.
void ReportOptions(size_t i, const PluginExtension *record, const CheckedExtension &checked) {
  const PluginExtension &e = checked.record;
  const std::string state = checked.accepted ? "accepted" : record ? "refused" : "none";
  WriteProtocol("options\t" + std::to_string(i + 1) + "\t" + state + "\t" +
                std::to_string(e.optionCount) + "\t" + (e.preview ? "1" : "0") + "\t" +
                std::to_string(checked.sets.size()));
}

} // namespace

PluginQueryExtensionFn FindExtensionQuery(void *module, bool report) {
  PluginQueryExtensionFn query = FindQueryExtension(module);
  const ModuleExport &x = kQueryExtensionExport;
  if (!query && report && FindModuleExportByName(module, x.name))
    ReportFinding("module", "exports " + std::string(x.name) + " by name but not at ordinal " +
                                std::to_string(x.ordinal) + " (add '" + x.name + " @" +
                                std::to_string(x.ordinal) +
                                "' to its .def): hosts see no extension");
  return query;
}

std::vector<CheckedExtension> QueryExtensions(PluginQueryExtensionFn query,
                                              const std::vector<const PluginInfo *> &entries,
                                              const std::vector<bool> &kept,
                                              const std::set<uint32_t> &skip, uint32_t first,
                                              const std::string &scratch) {
  std::vector<CheckedExtension> checked(entries.size());
  for (size_t i = 0; query && i < entries.size(); ++i) {
    if (!kept[i] || skip.count(uint32_t(i)))
      continue;
    const uint32_t step = QueryStep(i, entries.size());
    const bool report = step >= first;
    const std::string where = "entry " + std::to_string(i + 1) + " extension";
    if (report) {
      WriteProtocol("begin\t" + std::to_string(step) + "\t" + ProtocolEscape(where));
      SetCrashStep(step);
    }
    const PluginExtension *record = query(VX_PLUGIN_INTERFACE_VERSION, entries[i]);
    const PluginExtension *again = query(VX_PLUGIN_INTERFACE_VERSION, entries[i]);
    checked[i] = CheckRecord(record, again, where, report, scratch);
    if (report) {
      SetCrashStep(kNoCheckStep);
      ReportOptions(i, record, checked[i]);
      WriteProtocol("end\t" + std::to_string(step));
    }
  }
  return checked;
}
