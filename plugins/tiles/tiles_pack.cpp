// Packing tile colour sets into 16-colour palette banks: two greedy placements (largest sets
// first), each followed by a pass that merges banks whose colours fit together; the better wins.
#include <algorithm>

#include "tiles.h"

namespace {

unsigned Shared(const ColourList &bank, const ColourList &set) {
  unsigned n = 0;
  for (uint16_t c : set)
    n += std::find(bank.begin(), bank.end(), c) != bank.end();
  return n;
}

void AddColours(ColourList &bank, const ColourList &set) {
  for (uint16_t c : set)
    if (std::find(bank.begin(), bank.end(), c) == bank.end())
      bank.push_back(c);
}

// The bank that takes set with the fewest new colours (ties: the earliest), or -1 when none
// has room; *shared gets how many of set's colours it already holds.
int BestBank(const std::vector<ColourList> &banks, const ColourList &set, unsigned *shared) {
  int best = -1;
  unsigned bestNew = 0;
  for (size_t b = 0; b < banks.size(); ++b) {
    const unsigned common = Shared(banks[b], set);
    const unsigned added = unsigned(set.size()) - common;
    if (banks[b].size() + added > kBankColours || (best >= 0 && added >= bestNew))
      continue;
    best = int(b);
    bestNew = added;
    *shared = common;
  }
  return best;
}

// Merges pairs of banks whose union fits, the pair sharing most colours first, until no pair
// fits; renumbers bankOf to match.
void MergeBanks(std::vector<ColourList> &banks, std::vector<uint8_t> &bankOf) {
  for (;;) {
    int keep = -1, drop = -1;
    unsigned bestShared = 0;
    for (size_t a = 0; a < banks.size(); ++a)
      for (size_t b = a + 1; b < banks.size(); ++b) {
        const unsigned common = Shared(banks[a], banks[b]);
        if (banks[a].size() + banks[b].size() - common > kBankColours)
          continue;
        if (keep < 0 || common > bestShared) {
          keep = int(a), drop = int(b);
          bestShared = common;
        }
      }
    if (keep < 0)
      return;
    AddColours(banks[keep], banks[drop]);
    banks.erase(banks.begin() + drop);
    for (uint8_t &b : bankOf)
      b = b == drop ? uint8_t(keep) : b > drop ? uint8_t(b - 1) : b;
  }
}

// One greedy placement in the given order. eagerNew: a set that shares no colour with any bank
// opens a bank of its own while there is one left (keeps unrelated colours apart for later
// sets); otherwise it goes wherever it fits. Gives -1 or the set that found no room.
int Place(const std::vector<ColourList> &sets, const std::vector<size_t> &order, unsigned maxBanks,
          bool eagerNew, std::vector<ColourList> &banks, std::vector<uint8_t> &bankOf) {
  banks.clear();
  bankOf.assign(sets.size(), 0);
  for (size_t i : order) {
    unsigned shared = 0;
    int b = BestBank(banks, sets[i], &shared);
    const bool open = b < 0 || (eagerNew && shared == 0 && !sets[i].empty());
    if (open && banks.size() < maxBanks) {
      banks.emplace_back();
      b = int(banks.size() - 1);
    }
    if (b < 0)
      return int(i);
    AddColours(banks[b], sets[i]);
    bankOf[i] = uint8_t(b);
  }
  MergeBanks(banks, bankOf);
  return -1;
}

} // namespace

int PackBanks(const std::vector<ColourList> &sets, unsigned maxBanks,
              std::vector<ColourList> *banks, std::vector<uint8_t> *bankOf) {
  std::vector<size_t> order(sets.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sets[a].size() > sets[b].size(); });
  std::vector<ColourList> otherBanks;
  std::vector<uint8_t> otherBankOf;
  const int eager = Place(sets, order, maxBanks, true, *banks, *bankOf);
  const int plain = Place(sets, order, maxBanks, false, otherBanks, otherBankOf);
  if (plain < 0 && (eager >= 0 || otherBanks.size() < banks->size())) {
    banks->swap(otherBanks);
    bankOf->swap(otherBankOf);
    return -1;
  }
  if (eager < 0 && banks->empty())
    banks->emplace_back(); // even a picture with no visible colour has its bank 0
  return eager < 0 ? -1 : eager;
}
