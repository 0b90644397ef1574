// Colour reduction: weighted k-means at two levels. Each bank's colours are the centres of the
// colours of the tiles that use it, and each tile moves to the bank that shows it best, until
// hardly any tile moves; then one bank is freed and seeded again, kept if that lowers the error.
// Centres end on the 15-bit grid the machine shows. Integers throughout: the same input gives
// the same bytes on every platform and compiler.
#include "tiles_reduce.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The error between two colours: squared channel differences weighted for the eye (green
// counts most, blue least), close enough to plain RGB error that the PSNR stays high.
const int32_t kWeightR = 3, kWeightG = 4, kWeightB = 2;

struct Colour {
  int32_t r, g, b;
};

#if !defined(__SSE2__)
inline int32_t Distance(const Colour &a, const Colour &b) {
  const int32_t dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
}
#endif

// One distinct colour and how many pixels show it.
struct Weighted {
  Colour c;
  uint32_t count;
};

inline uint32_t Pack(const uint8_t *p) {
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
inline Colour Unpack(uint32_t v) {
  return Colour{int32_t(v >> 16), int32_t((v >> 8) & 255), int32_t(v & 255)};
}

// Distinct colours of a list of packed values, with their counts (sorts values).
void Distinct(std::vector<uint32_t> *values, std::vector<Weighted> *out) {
  std::sort(values->begin(), values->end());
  out->clear();
  for (size_t i = 0; i < values->size();) {
    size_t j = i;
    while (j < values->size() && (*values)[j] == (*values)[i])
      ++j;
    out->push_back(Weighted{Unpack((*values)[i]), uint32_t(j - i)});
    i = j;
  }
}

// The 5-bit value whose widened 8-bit value lies nearest v (v in 0..255).
struct SnapTable {
  uint8_t to5[256];
  SnapTable() {
    for (int v = 0; v < 256; ++v) {
      int best = 0;
      for (int c = 1; c < 32; ++c)
        if (abs(int(Widen5(c)) - v) < abs(int(Widen5(best)) - v))
          best = c;
      to5[v] = uint8_t(best);
    }
  }
};
const SnapTable kSnap;

inline Colour Snapped(const Colour &c) {
  return Colour{int32_t(Widen5(kSnap.to5[c.r])), int32_t(Widen5(kSnap.to5[c.g])),
                int32_t(Widen5(kSnap.to5[c.b]))};
}
inline uint16_t WordOf(const Colour &shown) {
  return uint16_t(kSnap.to5[shown.r] | kSnap.to5[shown.g] << 5 | kSnap.to5[shown.b] << 10);
}

// Sums for a weighted centre.
struct Sum {
  int64_t r = 0, g = 0, b = 0, n = 0;
  void Add(const Colour &c, uint32_t count) {
    r += int64_t(c.r) * count;
    g += int64_t(c.g) * count;
    b += int64_t(c.b) * count;
    n += count;
  }
  Colour Centre() const {
    return Colour{int32_t((r + n / 2) / n), int32_t((g + n / 2) / n), int32_t((b + n / 2) / n)};
  }
};

// A palette laid out channel by channel, padded to whole groups of four with a colour far from
// every real one, for the nearest-colour search that dominates the time. Distances are whole
// numbers below 2^24, so single-precision lanes hold them exactly: every platform agrees.
struct Lanes {
  std::vector<float> r, g, b;
  size_t count = 0;
  void Set(const std::vector<Colour> &palette) {
    count = palette.size();
    const size_t padded = (count + 3) & ~size_t(3);
    r.assign(padded, 4096.0f);
    g.assign(padded, 4096.0f);
    b.assign(padded, 4096.0f);
    for (size_t i = 0; i < count; ++i) {
      r[i] = float(palette[i].r);
      g[i] = float(palette[i].g);
      b[i] = float(palette[i].b);
    }
  }
};

#if defined(__SSE2__)
// The distances from one colour (its channels repeated in cr, cg, cb) to four palette entries.
inline __m128 Distances4(__m128 r, __m128 g, __m128 b, __m128 cr, __m128 cg, __m128 cb) {
  const __m128 dr = _mm_sub_ps(r, cr), dg = _mm_sub_ps(g, cg), db = _mm_sub_ps(b, cb);
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(float(kWeightR)), _mm_mul_ps(dr, dr)),
                               _mm_mul_ps(_mm_set1_ps(float(kWeightG)), _mm_mul_ps(dg, dg))),
                    _mm_mul_ps(_mm_set1_ps(float(kWeightB)), _mm_mul_ps(db, db)));
}

// The least of four lanes, in every lane.
inline __m128 Least4(__m128 m) {
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, 0x4E));
  return _mm_min_ps(m, _mm_shuffle_ps(m, m, 0xB1));
}

// Nearest for a palette of one to sixteen entries (every bank): all distances first, then the
// first entry holding the least, with no places to carry along; the same answer, cheaper.
int NearestFew(const Colour &c, const Lanes &lanes, int32_t *distance) {
  const __m128 cr = _mm_set1_ps(float(c.r)), cg = _mm_set1_ps(float(c.g)),
               cb = _mm_set1_ps(float(c.b));
  const size_t groups = lanes.r.size() / 4;
  __m128 d[4];
  __m128 m = _mm_set1_ps(3.0e38f);
  for (size_t k = 0; k < groups; ++k) {
    d[k] = Distances4(_mm_loadu_ps(&lanes.r[4 * k]), _mm_loadu_ps(&lanes.g[4 * k]),
                      _mm_loadu_ps(&lanes.b[4 * k]), cr, cg, cb);
    m = _mm_min_ps(m, d[k]);
  }
  m = Least4(m);
  if (distance)
    *distance = int32_t(_mm_cvtss_f32(m));
  for (size_t k = 0;; ++k)
    if (const int mask = _mm_movemask_ps(_mm_cmpeq_ps(d[k], m)))
      return int(4 * k) + __builtin_ctz(unsigned(mask));
}
#endif

// The first entry of least distance to c (and that distance).
int Nearest(const Colour &c, const Lanes &lanes, int32_t *distance) {
#if defined(__SSE2__)
  if (lanes.count && lanes.r.size() <= 16)
    return NearestFew(c, lanes, distance);
  const __m128 cr = _mm_set1_ps(float(c.r)), cg = _mm_set1_ps(float(c.g)),
               cb = _mm_set1_ps(float(c.b));
  __m128 best = _mm_set1_ps(3.0e38f);
  __m128i bestAt = _mm_setzero_si128(), at = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  for (size_t i = 0; i < lanes.r.size(); i += 4) {
    const __m128 d = Distances4(_mm_loadu_ps(&lanes.r[i]), _mm_loadu_ps(&lanes.g[i]),
                                _mm_loadu_ps(&lanes.b[i]), cr, cg, cb);
    const __m128i closer = _mm_castps_si128(_mm_cmplt_ps(d, best));
    best = _mm_min_ps(d, best);
    bestAt = _mm_or_si128(_mm_and_si128(closer, at), _mm_andnot_si128(closer, bestAt));
    at = _mm_add_epi32(at, four);
  }
  // The least distance in every lane, then the first lane that holds it: lanes hold entries
  // i, i + 4, ..., so among equal distances the smallest entry number wins, as in plain order.
  const __m128 m = Least4(best);
  const __m128i same = _mm_castps_si128(_mm_cmpeq_ps(best, m));
  const __m128i big = _mm_set1_epi32(0x7FFFFFFF);
  __m128i k = _mm_or_si128(_mm_and_si128(same, bestAt), _mm_andnot_si128(same, big));
  // Least of four signed numbers with SSE2 only: compare and select twice.
  __m128i k2 = _mm_shuffle_epi32(k, 0x4E);
  __m128i lt = _mm_cmplt_epi32(k2, k);
  k = _mm_or_si128(_mm_and_si128(lt, k2), _mm_andnot_si128(lt, k));
  k2 = _mm_shuffle_epi32(k, 0xB1);
  lt = _mm_cmplt_epi32(k2, k);
  k = _mm_or_si128(_mm_and_si128(lt, k2), _mm_andnot_si128(lt, k));
  if (distance)
    *distance = int32_t(_mm_cvtss_f32(m));
  return _mm_cvtsi128_si32(k);
#else
  int best = 0;
  int32_t bestD = INT32_MAX;
  for (size_t i = 0; i < lanes.count; ++i) {
    const Colour p{int32_t(lanes.r[i]), int32_t(lanes.g[i]), int32_t(lanes.b[i])};
    const int32_t d = Distance(c, p);
    if (d < bestD) {
      bestD = d;
      best = int(i);
    }
  }
  if (distance)
    *distance = bestD;
  return best;
#endif
}

// ---- median cut: the starting centres of a k-means ----

struct Box {
  size_t begin, end; // range of the colour list
  int64_t score;     // weighted spread along its widest channel: the box split next
  int channel;
};

int64_t ChannelSpread(const std::vector<Weighted> &w, size_t begin, size_t end, int channel) {
  int64_t s = 0, s2 = 0, n = 0;
  for (size_t i = begin; i < end; ++i) {
    const int32_t v = channel == 0 ? w[i].c.r : channel == 1 ? w[i].c.g : w[i].c.b;
    s += int64_t(v) * w[i].count;
    s2 += int64_t(v) * v * w[i].count;
    n += w[i].count;
  }
  return n ? s2 - s * s / n : 0; // n times the variance
}

void ScoreBox(const std::vector<Weighted> &w, Box *box) {
  const int64_t weights[3] = {kWeightR, kWeightG, kWeightB};
  box->score = -1;
  if (box->end - box->begin < 2)
    return;
  for (int ch = 0; ch < 3; ++ch) {
    const int64_t s = ChannelSpread(w, box->begin, box->end, ch) * weights[ch];
    if (s > box->score) {
      box->score = s;
      box->channel = ch;
    }
  }
}

// Splits the colours into up to k boxes, the one of largest spread first, each at the weighted
// median of its widest channel; gives the boxes' centres.
std::vector<Colour> MedianCut(std::vector<Weighted> w, unsigned k) {
  std::vector<Box> boxes(1, Box{0, w.size(), 0, 0});
  ScoreBox(w, &boxes[0]);
  while (boxes.size() < k) {
    size_t pick = 0;
    for (size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].score > boxes[pick].score)
        pick = i;
    Box box = boxes[pick];
    if (box.score <= 0)
      break;
    const int ch = box.channel;
    std::sort(
        w.begin() + box.begin, w.begin() + box.end, [ch](const Weighted &a, const Weighted &b) {
          const int32_t va = ch == 0 ? a.c.r : ch == 1 ? a.c.g : a.c.b;
          const int32_t vb = ch == 0 ? b.c.r : ch == 1 ? b.c.g : b.c.b;
          return va != vb ? va < vb
                          : (a.c.r << 16 | a.c.g << 8 | a.c.b) < (b.c.r << 16 | b.c.g << 8 | b.c.b);
        });
    int64_t total = 0;
    for (size_t i = box.begin; i < box.end; ++i)
      total += w[i].count;
    int64_t run = 0;
    size_t cut = box.begin + 1;
    for (size_t i = box.begin; i < box.end - 1; ++i) {
      run += w[i].count;
      cut = i + 1;
      if (2 * run >= total)
        break;
    }
    Box a{box.begin, cut, 0, 0}, b{cut, box.end, 0, 0};
    ScoreBox(w, &a);
    ScoreBox(w, &b);
    boxes[pick] = a;
    boxes.push_back(b);
  }
  std::vector<Colour> centres;
  for (const Box &box : boxes) {
    Sum s;
    for (size_t i = box.begin; i < box.end; ++i)
      s.Add(w[i].c, w[i].count);
    if (s.n)
      centres.push_back(s.Centre());
  }
  return centres;
}

// Lloyd iterations over weighted colours from the given centres. A centre that loses every
// colour moves to the colour shown worst. snap: each centre moves to the nearest colour the
// machine shows.
void Lloyd(const std::vector<Weighted> &w, std::vector<Colour> *centres, int rounds, bool snap) {
  std::vector<int> owner(w.size(), -1);
  Lanes lanes;
  for (int round = 0; round < rounds; ++round) {
    lanes.Set(*centres);
    bool moved = false;
    int64_t worst = -1;
    size_t worstAt = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      int32_t d;
      const int n = Nearest(w[i].c, lanes, &d);
      moved |= n != owner[i];
      owner[i] = n;
      if (int64_t(d) * w[i].count > worst) {
        worst = int64_t(d) * w[i].count;
        worstAt = i;
      }
    }
    if (!moved)
      break;
    std::vector<Sum> sums(centres->size());
    for (size_t i = 0; i < w.size(); ++i)
      sums[owner[i]].Add(w[i].c, w[i].count);
    for (size_t k = 0; k < centres->size(); ++k) {
      const Colour c = sums[k].n ? sums[k].Centre() : w[worstAt].c;
      (*centres)[k] = snap ? Snapped(c) : c;
    }
  }
}

// Distinct centres only, in their order: two centres that snapped together waste a slot.
void DropRepeats(std::vector<Colour> *centres) {
  std::vector<Colour> kept;
  for (const Colour &c : *centres) {
    bool seen = false;
    for (const Colour &k : kept)
      seen |= k.r == c.r && k.g == c.g && k.b == c.b;
    if (!seen)
      kept.push_back(c);
  }
  *centres = kept;
}

// Adds centres (up to k) at the colours shown worst, so that centres lost to rounding onto the
// machine's grid are used again.
void TopUp(const std::vector<Weighted> &w, unsigned k, std::vector<Colour> *centres) {
  if (centres->size() >= k)
    return;
  Lanes lanes;
  lanes.Set(*centres);
  std::vector<std::pair<int64_t, size_t>> worst;
  for (size_t i = 0; i < w.size(); ++i) {
    int32_t d;
    Nearest(w[i].c, lanes, &d);
    if (d > 0)
      worst.push_back(std::make_pair(-int64_t(d) * w[i].count, i));
  }
  const size_t want = std::min(worst.size(), size_t(k) - centres->size());
  std::partial_sort(worst.begin(), worst.begin() + want, worst.end());
  for (size_t i = 0; i < want; ++i)
    centres->push_back(Snapped(w[worst[i].second].c));
  DropRepeats(centres);
}

// The best k shown colours for a weighted list: exact when the list fits, else median cut and
// Lloyd, then Lloyd on the machine's grid.
std::vector<Colour> Palette(const std::vector<Weighted> &w, unsigned k, int rounds) {
  std::vector<Colour> centres;
  if (w.size() <= k) {
    for (const Weighted &x : w)
      centres.push_back(Snapped(x.c));
    DropRepeats(&centres);
    return centres;
  }
  centres = MedianCut(w, k);
  Lloyd(w, &centres, rounds, false);
  for (Colour &c : centres)
    c = Snapped(c);
  Lloyd(w, &centres, 2, true);
  DropRepeats(&centres);
  return centres;
}

// ---- tiles and banks ----

// Every distinct colour of the picture gets a number, so that lists of colours from many tiles
// merge by adding counts instead of sorting.
struct ColourTable {
  std::vector<uint32_t> slots; // packed colour + 1 (0: free), open addressing
  std::vector<uint32_t> idOfSlot;
  std::vector<Colour> colours; // by number
  uint32_t shift = 0;

  // At least one and a half slots a pixel keeps the table at most two thirds full; more would
  // cost fresh memory, which costs more here than a few longer probes.
  explicit ColourTable(size_t pixels) {
    size_t size = 1024;
    shift = 22;
    while (size < pixels + pixels / 2 && size < (size_t(1) << 25)) {
      size <<= 1;
      --shift;
    }
    slots.assign(size, 0);
    idOfSlot.assign(size, 0);
  }
  uint32_t Id(uint32_t packed) {
    size_t at = size_t(uint32_t(packed * 2654435761u) >> shift);
    const size_t mask = slots.size() - 1;
    for (;; at = (at + 1) & mask) {
      if (slots[at] == packed + 1)
        return idOfSlot[at];
      if (slots[at] == 0) {
        slots[at] = packed + 1;
        idOfSlot[at] = uint32_t(colours.size());
        colours.push_back(Unpack(packed));
        return idOfSlot[at];
      }
    }
  }
};

struct Tile {
  std::vector<Weighted> colours; // the distinct colours of its opaque pixels
  std::vector<uint32_t> ids;     // their numbers in the picture's colour table, in the same order
  std::vector<Weighted> summary; // at most 16 weighted centres of them: for choosing banks fast
  Colour mean;
  uint32_t pixels = 0;
};

const unsigned kSummary = 16;

// Most shown colours first (then by value, so the order is fixed): a cost passes its bound sooner.
void ByCount(std::vector<Weighted> *w) {
  std::sort(w->begin(), w->end(), [](const Weighted &a, const Weighted &b) {
    if (a.count != b.count)
      return a.count > b.count;
    return (a.c.r << 16 | a.c.g << 8 | a.c.b) < (b.c.r << 16 | b.c.g << 8 | b.c.b);
  });
}
const int kSummaryRounds = 12, kExactRounds = 1, kReseedRounds = 2;

// At most kSummary weighted centres of a tile's colours: seeds spread evenly over the colours
// in order of brightness, then two Lloyd rounds.
void Summarise(const std::vector<Weighted> &colours, std::vector<Weighted> *summary) {
  if (colours.size() <= kSummary) {
    *summary = colours;
    return;
  }
  std::vector<Weighted> byLight = colours;
  std::sort(byLight.begin(), byLight.end(), [](const Weighted &a, const Weighted &b) {
    const int32_t la = 2 * a.c.r + 5 * a.c.g + a.c.b, lb = 2 * b.c.r + 5 * b.c.g + b.c.b;
    return la != lb ? la < lb
                    : (a.c.r << 16 | a.c.g << 8 | a.c.b) < (b.c.r << 16 | b.c.g << 8 | b.c.b);
  });
  std::vector<Colour> centres;
  for (unsigned k = 0; k < kSummary; ++k)
    centres.push_back(byLight[(2 * k + 1) * byLight.size() / (2 * kSummary)].c);
  Lloyd(colours, &centres, 2, false);
  Lanes lanes;
  lanes.Set(centres);
  std::vector<Sum> sums(centres.size());
  for (const Weighted &w : colours)
    sums[Nearest(w.c, lanes, nullptr)].Add(w.c, w.count);
  summary->clear();
  for (const Sum &x : sums)
    if (x.n)
      summary->push_back(Weighted{x.Centre(), uint32_t(x.n)});
  ByCount(summary);
}

void GatherTiles(const ReduceSource &s, uint32_t tilesX, uint32_t tilesY, ColourTable *table,
                 std::vector<Tile> *tiles) {
  tiles->assign(size_t(tilesX) * tilesY, Tile());
  std::vector<uint32_t> ids;
  for (uint32_t ty = 0; ty < tilesY; ++ty)
    for (uint32_t tx = 0; tx < tilesX; ++tx) {
      ids.clear();
      for (uint32_t y = ty * 8; y < ty * 8 + 8 && y < s.height; ++y)
        for (uint32_t x = tx * 8; x < tx * 8 + 8 && x < s.width; ++x) {
          const size_t at = size_t(y) * s.width + x;
          if (s.opaque[at])
            ids.push_back(table->Id(Pack(s.rgb + 3 * at)));
        }
      Tile &t = (*tiles)[size_t(ty) * tilesX + tx];
      std::sort(ids.begin(), ids.end());
      std::vector<std::pair<uint32_t, uint32_t>> counted; // (count, id)
      for (size_t i = 0; i < ids.size();) {
        size_t j = i;
        while (j < ids.size() && ids[j] == ids[i])
          ++j;
        counted.push_back(std::make_pair(uint32_t(j - i), ids[i]));
        i = j;
      }
      // Most shown colours first, then by number: a cost passes its bound sooner.
      std::sort(counted.begin(), counted.end(),
                [](const std::pair<uint32_t, uint32_t> &a, const std::pair<uint32_t, uint32_t> &b) {
                  return a.first != b.first ? a.first > b.first : a.second < b.second;
                });
      Sum sum;
      for (const auto &c : counted) {
        t.ids.push_back(c.second);
        t.colours.push_back(Weighted{table->colours[c.second], c.first});
        sum.Add(t.colours.back().c, c.first);
      }
      t.pixels = uint32_t(sum.n);
      t.mean = sum.n ? sum.Centre() : Colour{0, 0, 0};
      Summarise(t.colours, &t.summary);
    }
}

// What showing w with palette costs; stops adding once the sum passes limit.
int64_t Cost(const std::vector<Weighted> &w, const Lanes &palette, int64_t limit) {
  int64_t cost = 0;
#if defined(__SSE2__)
  // Banks hold at most 16 colours: the whole palette stays in registers, and only the least
  // distance is needed, not which colour gives it.
  if (palette.r.size() <= 16) {
    __m128 r[4], g[4], b[4];
    const size_t groups = palette.r.size() / 4;
    for (size_t k = 0; k < 4; ++k) {
      const size_t at = (k < groups ? k : 0) * 4; // unused groups repeat the first
      r[k] = _mm_loadu_ps(&palette.r[at]);
      g[k] = _mm_loadu_ps(&palette.g[at]);
      b[k] = _mm_loadu_ps(&palette.b[at]);
    }
    for (const Weighted &x : w) {
      const __m128 cr = _mm_set1_ps(float(x.c.r)), cg = _mm_set1_ps(float(x.c.g)),
                   cb = _mm_set1_ps(float(x.c.b));
      __m128 m = _mm_set1_ps(3.0e38f);
      for (size_t k = 0; k < 4; ++k)
        m = _mm_min_ps(m, Distances4(r[k], g[k], b[k], cr, cg, cb));
      m = Least4(m);
      cost += int64_t(_mm_cvtss_f32(m)) * x.count;
      if (cost > limit)
        break;
    }
    return cost;
  }
#endif
  for (const Weighted &x : w) {
    int32_t d;
    Nearest(x.c, palette, &d);
    cost += int64_t(d) * x.count;
    if (cost > limit)
      break;
  }
  return cost;
}

// The bank that shows w best, trying the tile's present bank first: its cost bounds the others,
// which mostly stop after a few colours.
int BestBank(const std::vector<Weighted> &w, const std::vector<Lanes> &palettes, int present,
             int64_t *bestCost) {
  int best = -1;
  int64_t bestC = INT64_MAX;
  if (palettes[present].count) {
    best = present;
    bestC = Cost(w, palettes[present], INT64_MAX);
  }
  for (size_t b = 0; b < palettes.size(); ++b) {
    if (!palettes[b].count || int(b) == present)
      continue;
    const int64_t c = Cost(w, palettes[b], bestC);
    if (c < bestC || (c == bestC && int(b) < best)) {
      bestC = c;
      best = int(b);
    }
  }
  *bestCost = bestC;
  return best < 0 ? 0 : best;
}

// First banks: the tiles grouped by their mean colours (median cut, then Lloyd on the means).
void FirstBanks(const std::vector<Tile> &tiles, unsigned banks, std::vector<int> *bankOf) {
  std::vector<Weighted> means;
  for (const Tile &t : tiles)
    if (t.pixels)
      means.push_back(Weighted{t.mean, t.pixels});
  std::vector<Colour> centres = MedianCut(means, banks);
  Lloyd(means, &centres, 8, false);
  Lanes lanes;
  lanes.Set(centres);
  bankOf->assign(tiles.size(), 0);
  for (size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].pixels)
      (*bankOf)[i] = Nearest(tiles[i].mean, lanes, nullptr);
}

// Each bank's colours once, with the counts of all its tiles added, in the order its tiles first
// show them: fixed by the tiles' order, so no sorting is needed.
void ExactLists(const std::vector<Tile> &tiles, const std::vector<int> &bankOf,
                const ColourTable &table, std::vector<std::vector<Weighted>> *lists) {
  std::vector<uint32_t> count(table.colours.size(), 0);
  std::vector<std::vector<size_t>> users(lists->size());
  for (size_t i = 0; i < tiles.size(); ++i)
    users[bankOf[i]].push_back(i);
  std::vector<uint32_t> touched;
  for (size_t b = 0; b < lists->size(); ++b) {
    touched.clear();
    for (size_t i : users[b])
      for (size_t k = 0; k < tiles[i].ids.size(); ++k) {
        const uint32_t id = tiles[i].ids[k];
        if (count[id] == 0)
          touched.push_back(id);
        count[id] += tiles[i].colours[k].count;
      }
    for (uint32_t id : touched) {
      (*lists)[b].push_back(Weighted{table.colours[id], count[id]});
      count[id] = 0;
    }
  }
}

// The banks' colours from the tiles that use them: exact (the tiles' own colours) or from their
// summaries; a bank with centres already keeps refining them, a new one starts by median cut.
void BankPalettes(const std::vector<Tile> &tiles, const std::vector<int> &bankOf, unsigned perBank,
                  const ColourTable *exact, int rounds,
                  std::vector<std::vector<Colour>> *palettes) {
  std::vector<std::vector<Weighted>> lists(palettes->size());
  if (exact) {
    ExactLists(tiles, bankOf, *exact, &lists);
  } else {
    for (size_t i = 0; i < tiles.size(); ++i)
      lists[bankOf[i]].insert(lists[bankOf[i]].end(), tiles[i].summary.begin(),
                              tiles[i].summary.end());
  }
  for (size_t b = 0; b < palettes->size(); ++b) {
    std::vector<Colour> &centres = (*palettes)[b];
    if (lists[b].empty()) {
      centres.clear();
    } else if (centres.empty() || lists[b].size() <= perBank) {
      centres = Palette(lists[b], perBank, rounds);
    } else {
      TopUp(lists[b], perBank, &centres);
      Lloyd(lists[b], &centres, rounds, true);
      DropRepeats(&centres);
    }
  }
}

// Gives every empty bank the tile shown worst by its own bank, from banks that keep another.
void FillEmptyBanks(const std::vector<Tile> &tiles, const std::vector<int64_t> &cost,
                    unsigned banks, std::vector<int> *bankOf) {
  std::vector<uint32_t> users(banks, 0);
  for (size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].pixels)
      ++users[(*bankOf)[i]];
  std::vector<size_t> order;
  for (size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].pixels)
      order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&cost](size_t a, size_t b) { return cost[a] > cost[b]; });
  size_t next = 0;
  for (unsigned b = 0; b < banks; ++b) {
    if (users[b])
      continue;
    while (next < order.size() && (cost[order[next]] == 0 || users[(*bankOf)[order[next]]] < 2))
      ++next;
    if (next == order.size())
      return;
    --users[(*bankOf)[order[next]]];
    (*bankOf)[order[next]] = int(b);
    ++users[b];
    ++next;
  }
}

// Moves every tile to the bank that shows it best; gives how many moved.
size_t ChooseBanks(const std::vector<Tile> &tiles, const std::vector<std::vector<Colour>> &palettes,
                   bool exact, std::vector<int> *bankOf, std::vector<int64_t> *cost) {
  std::vector<Lanes> lanes(palettes.size());
  for (size_t b = 0; b < palettes.size(); ++b)
    lanes[b].Set(palettes[b]);
  size_t moved = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (!tiles[i].pixels)
      continue;
    const int b =
        BestBank(exact ? tiles[i].colours : tiles[i].summary, lanes, (*bankOf)[i], &(*cost)[i]);
    moved += b != (*bankOf)[i];
    (*bankOf)[i] = b;
  }
  return moved;
}

// Summary rounds until the banks settle: each bank's colours from the summaries of its tiles,
// then every tile to the bank that shows it best. Gives what all tiles cost.
int64_t SettleOnSummaries(const std::vector<Tile> &tiles, unsigned perBank, int rounds,
                          std::vector<int> *bankOf, std::vector<std::vector<Colour>> *palettes,
                          std::vector<int64_t> *cost) {
  for (int round = 0; round < rounds; ++round) {
    BankPalettes(tiles, *bankOf, perBank, nullptr, 3, palettes);
    const size_t moved = ChooseBanks(tiles, *palettes, false, bankOf, cost);
    FillEmptyBanks(tiles, *cost, unsigned(palettes->size()), bankOf);
    // Settled enough once fewer than one tile in 100 moves: the rest barely changes the error.
    if (moved * 100 <= tiles.size())
      break;
  }
  int64_t total = 0;
  for (int64_t c : *cost)
    total += c;
  return total;
}

// The bank whose tiles lose least by going to the next best banks (next: each tile's), or an
// unused bank; -1 when every bank holds a tile that no other bank can show.
int CheapestBank(const std::vector<Tile> &tiles, const std::vector<std::vector<Colour>> &palettes,
                 const std::vector<int> &bankOf, const std::vector<int64_t> &cost,
                 std::vector<int> *next) {
  std::vector<Lanes> lanes(palettes.size());
  for (size_t b = 0; b < palettes.size(); ++b)
    lanes[b].Set(palettes[b]);
  std::vector<int64_t> loss(palettes.size(), 0);
  next->assign(tiles.size(), 0);
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (!tiles[i].pixels)
      continue;
    int64_t best = INT64_MAX;
    for (size_t b = 0; b < palettes.size(); ++b) {
      if (int(b) == bankOf[i] || !lanes[b].count)
        continue;
      const int64_t c = Cost(tiles[i].summary, lanes[b], best);
      if (c < best) {
        best = c;
        (*next)[i] = int(b);
      }
    }
    int64_t &l = loss[bankOf[i]];
    l = best == INT64_MAX || l == INT64_MAX ? INT64_MAX : l + best - cost[i];
  }
  const size_t least = size_t(std::min_element(loss.begin(), loss.end()) - loss.begin());
  return loss[least] == INT64_MAX ? -1 : int(least);
}

// A way out of a settled state that moving single tiles cannot leave: the bank that matters
// least gives its tiles to their next best banks and starts again from the tile shown worst,
// taken from the bank whose tiles cost most. False when no bank can be freed or every tile is
// shown exactly.
bool Reseed(const std::vector<Tile> &tiles, std::vector<int> *bankOf,
            std::vector<std::vector<Colour>> *palettes, const std::vector<int64_t> &cost) {
  std::vector<int> next;
  const int freed = CheapestBank(tiles, *palettes, *bankOf, cost, &next);
  if (freed < 0)
    return false;
  std::vector<int64_t> total(palettes->size(), 0);
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (tiles[i].pixels && (*bankOf)[i] == freed)
      (*bankOf)[i] = next[i];
    total[(*bankOf)[i]] += cost[i];
  }
  const int from = int(std::max_element(total.begin(), total.end()) - total.begin());
  size_t worst = tiles.size();
  for (size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].pixels && (*bankOf)[i] == from && (worst == tiles.size() || cost[i] > cost[worst]))
      worst = i;
  if (worst == tiles.size() || cost[worst] == 0)
    return false;
  (*bankOf)[worst] = freed;
  (*palettes)[freed].clear(); // built anew from its tile
  return true;
}

// Keeps a reseeded state when, settled again, its tiles cost less in all than before.
void TryReseed(const std::vector<Tile> &tiles, unsigned perBank, int64_t settled,
               std::vector<int> *bankOf, std::vector<std::vector<Colour>> *palettes,
               std::vector<int64_t> *cost) {
  if (palettes->size() < 2)
    return;
  std::vector<int> bankOf2 = *bankOf;
  std::vector<std::vector<Colour>> palettes2 = *palettes;
  std::vector<int64_t> cost2 = *cost;
  if (Reseed(tiles, &bankOf2, &palettes2, cost2) &&
      SettleOnSummaries(tiles, perBank, kReseedRounds, &bankOf2, &palettes2, &cost2) < settled) {
    bankOf->swap(bankOf2);
    palettes->swap(palettes2);
    cost->swap(cost2);
  }
}

// ---- mapping pixels to the chosen colours ----

// The 8x8 ordered-dither offsets (Bayer), by position inside the tile so that equal tiles stay
// equal: -amplitude..amplitude on every channel alike.
int32_t OrderedOffset(uint32_t x, uint32_t y, int32_t amplitude) {
  static const uint8_t bayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  return (2 * int32_t(bayer[y & 7][x & 7]) - 63) * amplitude / 64;
}

inline int32_t Clamp8(int32_t v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Maps every opaque pixel to its palette (paletteOf gives the palette of a pixel's tile).
// The ordered dither's strength: the typical error of plain nearest colours, per channel, so a
// dense palette gets a faint pattern and sparse banks a stronger one (2..16).
template <typename PaletteOf> int32_t DitherAmplitude(const ReduceSource &s, PaletteOf paletteOf) {
  int64_t sum = 0, n = 0;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      const size_t at = size_t(y) * s.width + x;
      if (!s.opaque[at])
        continue;
      const uint8_t *p = s.rgb + 3 * at;
      int32_t d;
      Nearest(Colour{p[0], p[1], p[2]}, paletteOf(x, y), &d);
      sum += d;
      n += kWeightR + kWeightG + kWeightB;
    }
  int32_t a = 2;
  while (a < 16 && int64_t(a + 1) * (a + 1) * n <= sum)
    ++a;
  return a;
}

template <typename PaletteOf>
void MapPixels(const ReduceSource &s, ReduceDither dither, PaletteOf paletteOf,
               std::vector<uint8_t> *index) {
  index->assign(size_t(s.width) * s.height, 0);
  const int32_t amplitude = dither == kDitherOrdered ? DitherAmplitude(s, paletteOf) : 0;
  // Floyd-Steinberg error in sixteenths, for this row and the next, with a guard either side.
  std::vector<int32_t> err[2] = {std::vector<int32_t>(3 * (s.width + 2), 0),
                                 std::vector<int32_t>(3 * (s.width + 2), 0)};
  for (uint32_t y = 0; y < s.height; ++y) {
    std::vector<int32_t> &cur = err[y & 1], &next = err[(y + 1) & 1];
    std::fill(next.begin(), next.end(), 0);
    for (uint32_t x = 0; x < s.width; ++x) {
      const size_t at = size_t(y) * s.width + x;
      if (!s.opaque[at])
        continue;
      const uint8_t *p = s.rgb + 3 * at;
      Colour want{p[0], p[1], p[2]};
      if (dither == kDitherOrdered) {
        const int32_t o = OrderedOffset(x, y, amplitude);
        want = Colour{Clamp8(want.r + o), Clamp8(want.g + o), Clamp8(want.b + o)};
      } else if (dither == kDitherDiffusion) {
        const int32_t *e = &cur[3 * (x + 1)];
        want = Colour{Clamp8(want.r + e[0] / 16), Clamp8(want.g + e[1] / 16),
                      Clamp8(want.b + e[2] / 16)};
      }
      const Lanes &palette = paletteOf(x, y);
      const int n = Nearest(want, palette, nullptr);
      (*index)[at] = uint8_t(n + 1);
      if (dither != kDitherDiffusion)
        continue;
      const int32_t diff[3] = {want.r - int32_t(palette.r[n]), want.g - int32_t(palette.g[n]),
                               want.b - int32_t(palette.b[n])};
      for (int c = 0; c < 3; ++c) {
        cur[3 * (x + 2) + c] += diff[c] * 7;
        next[3 * x + c] += diff[c] * 3;
        next[3 * (x + 1) + c] += diff[c] * 5;
        next[3 * (x + 2) + c] += diff[c];
      }
    }
  }
}

std::vector<uint16_t> Words(const std::vector<Colour> &palette) {
  std::vector<uint16_t> words;
  for (const Colour &c : palette)
    words.push_back(WordOf(c));
  return words;
}

} // namespace

void ReduceToBanks(const ReduceSource &source, unsigned maxBanks, unsigned perBank,
                   ReduceDither dither, ReduceResult *result) {
  const uint32_t tilesX = (source.width + 7) / 8, tilesY = (source.height + 7) / 8;
  std::vector<Tile> tiles;
  ColourTable table(size_t(source.width) * source.height);
  GatherTiles(source, tilesX, tilesY, &table, &tiles);
  std::vector<int> bankOf;
  FirstBanks(tiles, maxBanks, &bankOf);
  std::vector<std::vector<Colour>> palettes(maxBanks);
  std::vector<int64_t> cost(tiles.size(), 0);
  // Rounds on the tiles' summaries settle the banks, one reseeded bank tries to do better, and
  // the last rounds judge tiles by their exact colours.
  const int64_t settled =
      SettleOnSummaries(tiles, perBank, kSummaryRounds, &bankOf, &palettes, &cost);
  TryReseed(tiles, perBank, settled, &bankOf, &palettes, &cost);
  for (int round = 0; round < kExactRounds; ++round) {
    BankPalettes(tiles, bankOf, perBank, &table, 4, &palettes);
    ChooseBanks(tiles, palettes, true, &bankOf, &cost);
  }
  BankPalettes(tiles, bankOf, perBank, &table, 6, &palettes);
  // Banks no tile uses are dropped; the rest keep their order.
  std::vector<int> renumber(maxBanks, -1);
  for (size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].pixels)
      renumber[bankOf[i]] = 0;
  result->banks.clear();
  for (unsigned b = 0; b < maxBanks; ++b)
    if (renumber[b] == 0) {
      renumber[b] = int(result->banks.size());
      result->banks.push_back(Words(palettes[b]));
    }
  result->tileBank.assign(tiles.size(), 0);
  for (size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].pixels)
      result->tileBank[i] = uint8_t(renumber[bankOf[i]]);
  std::vector<Lanes> lanes(maxBanks);
  for (unsigned b = 0; b < maxBanks; ++b)
    lanes[b].Set(palettes[b]);
  MapPixels(
      source, dither,
      [&](uint32_t x, uint32_t y) -> const Lanes & {
        return lanes[bankOf[size_t(y / 8) * tilesX + x / 8]];
      },
      &result->index);
  result->colours = uint32_t(table.colours.size());
}

void ReduceToPalette(const ReduceSource &source, unsigned maxColours, ReduceDither dither,
                     ReduceResult *result) {
  std::vector<uint32_t> values;
  for (size_t i = 0; i < size_t(source.width) * source.height; ++i)
    if (source.opaque[i])
      values.push_back(Pack(source.rgb + 3 * i));
  std::vector<Weighted> w;
  Distinct(&values, &w);
  const std::vector<Colour> palette =
      w.empty() ? std::vector<Colour>() : Palette(w, maxColours, 12);
  result->banks.assign(1, Words(palette));
  result->tileBank.clear();
  Lanes lanes;
  lanes.Set(palette);
  MapPixels(
      source, dither, [&](uint32_t, uint32_t) -> const Lanes & { return lanes; }, &result->index);
  result->colours = uint32_t(w.size());
}

double ReducedPsnr(const ReduceSource &source, const ReduceResult &result) {
  const uint32_t tilesX = (source.width + 7) / 8;
  uint64_t sum = 0, n = 0;
  for (uint32_t y = 0; y < source.height; ++y)
    for (uint32_t x = 0; x < source.width; ++x) {
      const size_t at = size_t(y) * source.width + x;
      if (!source.opaque[at] || !result.index[at])
        continue;
      const size_t bank =
          result.tileBank.empty() ? 0 : result.tileBank[size_t(y / 8) * tilesX + x / 8];
      const uint16_t word = result.banks[bank][result.index[at] - 1];
      const int32_t shown[3] = {int32_t(Widen5(word & 31)), int32_t(Widen5((word >> 5) & 31)),
                                int32_t(Widen5((word >> 10) & 31))};
      for (int c = 0; c < 3; ++c) {
        const int32_t d = int32_t(source.rgb[3 * at + c]) - shown[c];
        sum += uint64_t(d * d);
      }
      n += 3;
    }
  if (sum == 0 || n == 0)
    return 99.0;
  return 10.0 * log10(255.0 * 255.0 * double(n) / double(sum));
}
