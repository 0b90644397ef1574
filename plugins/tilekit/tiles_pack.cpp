// Packing tile colour sets into palette banks (15 colours beside a transparent one on the GBA, 3 or
// 4 on the Game Boy Color): three greedy placements (largest sets
// first), each followed by a pass that merges banks whose colours fit together; the fewest
// banks win.
#include <algorithm>

#include "tilekit.h"

namespace {

// How a greedy placement weighs the banks. eagerNew: a set that shares nothing with any bank
// opens a bank of its own while one is left (keeps unrelated colours apart for later sets).
// rareOnly: colours found in more than a quarter of all sets (outlines, shading that every part
// of the picture repeats) do not count as shared, and the bank sharing most other colours wins.
struct Strategy {
  bool eagerNew, rareOnly;
};

struct Packing {
  const std::vector<ColourList> &sets;
  std::vector<uint16_t> uses; // per colour: in how many sets it is
  size_t common;              // a colour in more sets than this is common
  unsigned perBank;           // the colours a bank holds

  Packing(const std::vector<ColourList> &s, unsigned bankColours)
      : sets(s), uses(32768, 0), perBank(bankColours) {
    for (const ColourList &set : sets)
      for (uint16_t c : set)
        ++uses[c & 0x7FFF];
    common = std::max<size_t>(2, sets.size() / 4);
  }
  bool Rare(uint16_t c) const { return uses[c & 0x7FFF] <= common; }
};

// Banks being filled, with one bit per bank for every colour, so that what a set shares with
// each bank takes one pass over the set (comparing colour lists made packing the slowest step).
struct Banks {
  std::vector<ColourList> lists;
  std::vector<uint16_t> member = std::vector<uint16_t>(32768, 0);

  void Add(size_t b, const ColourList &set) {
    for (uint16_t c : set)
      if (!(member[c & 0x7FFF] >> b & 1)) {
        member[c & 0x7FFF] = uint16_t(member[c & 0x7FFF] | 1u << b);
        lists[b].push_back(c);
      }
  }
  void Rebuild() {
    for (const ColourList &l : lists)
      for (uint16_t c : l)
        member[c & 0x7FFF] = 0;
    for (size_t b = 0; b < lists.size(); ++b)
      for (uint16_t c : lists[b])
        member[c & 0x7FFF] = uint16_t(member[c & 0x7FFF] | 1u << b);
  }
  unsigned Shared(size_t b, const ColourList &set) const {
    unsigned n = 0;
    for (uint16_t c : set)
      n += member[c & 0x7FFF] >> b & 1;
    return n;
  }
};

// The bank that takes set best as strategy weighs it (ties: the earliest), or -1 when none has
// room; *shared gets how many of set's colours (rare ones under rareOnly) it already holds.
int BestBank(const Packing &p, const Strategy &how, const Banks &banks, const ColourList &set,
             unsigned *shared) {
  unsigned common[kMaxBanks] = {}, counted[kMaxBanks] = {};
  for (uint16_t c : set) {
    const bool counts = !how.rareOnly || p.Rare(c);
    for (uint32_t m = banks.member[c & 0x7FFF], b = 0; m; m >>= 1, ++b) {
      common[b] += m & 1;
      counted[b] += (m & 1) && counts;
    }
  }
  int best = -1;
  unsigned bestNew = 0, bestShared = 0;
  for (size_t b = 0; b < banks.lists.size(); ++b) {
    const unsigned added = unsigned(set.size()) - common[b];
    if (banks.lists[b].size() + added > p.perBank)
      continue;
    bool better = best < 0;
    if (!better && how.rareOnly && counted[b] != bestShared)
      better = counted[b] > bestShared;
    else if (!better)
      better = added < bestNew;
    if (!better)
      continue;
    best = int(b);
    bestNew = added;
    bestShared = counted[b];
  }
  *shared = bestShared;
  return best;
}

// Merges pairs of banks whose union fits, the pair sharing most colours first, until no pair
// fits; renumbers bankOf to match.
void MergeBanks(Banks &banks, unsigned perBank, std::vector<uint8_t> &bankOf) {
  std::vector<ColourList> &lists = banks.lists;
  for (;;) {
    int keep = -1, drop = -1;
    unsigned bestShared = 0;
    for (size_t a = 0; a < lists.size(); ++a)
      for (size_t b = a + 1; b < lists.size(); ++b) {
        const unsigned common = banks.Shared(a, lists[b]);
        if (lists[a].size() + lists[b].size() - common > perBank)
          continue;
        if (keep < 0 || common > bestShared) {
          keep = int(a), drop = int(b);
          bestShared = common;
        }
      }
    if (keep < 0)
      return;
    const ColourList dropped = lists[drop];
    banks.Add(size_t(keep), dropped);
    lists.erase(lists.begin() + drop);
    banks.Rebuild();
    for (uint8_t &b : bankOf)
      b = b == drop ? uint8_t(keep) : b > drop ? uint8_t(b - 1) : b;
  }
}

// One greedy placement in the given order, then the merge pass. Gives -1 or the set that found
// no room.
int Place(const Packing &p, const Strategy &how, const std::vector<size_t> &order,
          unsigned maxBanks, std::vector<ColourList> &lists, std::vector<uint8_t> &bankOf) {
  Banks banks;
  bankOf.assign(p.sets.size(), 0);
  for (size_t i : order) {
    unsigned shared = 0;
    int b = BestBank(p, how, banks, p.sets[i], &shared);
    const bool open = b < 0 || (how.eagerNew && shared == 0 && !p.sets[i].empty());
    if (open && banks.lists.size() < maxBanks) {
      banks.lists.emplace_back();
      b = int(banks.lists.size() - 1);
    }
    if (b < 0)
      return int(i);
    banks.Add(size_t(b), p.sets[i]);
    bankOf[i] = uint8_t(b);
  }
  MergeBanks(banks, p.perBank, bankOf);
  lists.swap(banks.lists);
  return -1;
}

} // namespace

int PackBanks(const std::vector<ColourList> &sets, unsigned maxBanks,
              std::vector<ColourList> *banks, std::vector<uint8_t> *bankOf, unsigned perBank) {
  maxBanks = std::min(maxBanks, kMaxBanks); // one bit per bank in Banks::member
  std::vector<size_t> order(sets.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sets[a].size() > sets[b].size(); });
  const Packing packing(sets, perBank);
  static const Strategy kStrategies[] = {{true, true}, {true, false}, {false, false}};
  int firstFailure = -1;
  bool packed = false;
  std::vector<ColourList> tryBanks;
  std::vector<uint8_t> tryBankOf;
  for (const Strategy &how : kStrategies) {
    const int failed = Place(packing, how, order, maxBanks, tryBanks, tryBankOf);
    if (failed >= 0) {
      firstFailure = firstFailure < 0 ? failed : firstFailure;
      continue;
    }
    if (!packed || tryBanks.size() < banks->size()) {
      banks->swap(tryBanks);
      bankOf->swap(tryBankOf);
      packed = true;
    }
  }
  if (!packed)
    return firstFailure;
  if (banks->empty())
    banks->emplace_back(); // even a picture with no visible colour has its bank 0
  return -1;
}
