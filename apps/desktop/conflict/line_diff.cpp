/*
 * Computes a line diff of two texts and groups it into hunks with context. The texts are split
 * into views, equal lines get equal integer ids, and a divide-and-conquer search marks the lines
 * to delete or insert. Those marks become an ordered edit script, whose runs of changes are
 * gathered into blocks and then merged into hunks. The views point into the caller's texts, so
 * these must stay alive until the hunks have copied their lines.
 */
#include "conflict/line_diff.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace zelk::desktop::conflict {
namespace {

// Saturates instead of wrapping: 2^32 becomes 4294967295.
uint32_t clamp32(size_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(v);
}

// Linear-space Myers over interned line ids. Marks every line that is not part
// of the chosen longest common subsequence.
class Differ {
 public:
  // Keeps references to the four vectors, so they must outlive the object. The flag vectors must
  // match `a` and `b` in size and start at zero, because only changed lines are written.
  Differ(const std::vector<int>& a, const std::vector<int>& b, std::vector<char>& del,
         std::vector<char>& ins)
      : a_(a), b_(b), del_(del), ins_(ins) {
    // Sized once for the largest range, so recursive calls can share the buffers. With 3 and 2
    // lines this allocates 10 slots, and the full range uses 8.
    const size_t max_d = (a.size() + b.size() + 1) / 2 + 1;
    fwd_.assign(2 * max_d + 2, -1);
    rev_.assign(2 * max_d + 2, -1);
  }

  // Works on half-open ranges: trims the common prefix and suffix, then marks the rest if one side
  // is empty, or splits it. For old ids [0, 1] and new [1, 0], the split is (2, 1): the right part
  // inserts new[1], and the left part keeps id 1 and deletes old[0].
  void compare(long xoff, long xlim, long yoff, long ylim) {
    while (true) {
      while (xoff < xlim && yoff < ylim && a_[xoff] == b_[yoff]) ++xoff, ++yoff;
      while (xoff < xlim && yoff < ylim && a_[xlim - 1] == b_[ylim - 1]) --xlim, --ylim;
      if (xoff == xlim) {
        for (long y = yoff; y < ylim; ++y) ins_[y] = 1;
        return;
      }
      if (yoff == ylim) {
        for (long x = xoff; x < xlim; ++x) del_[x] = 1;
        return;
      }
      // The shared search buffers can be overwritten by the recursion below, since only the
      // returned point is needed from here on.
      const auto [xmid, ymid] = bisect(xoff, xlim, yoff, ylim);
      // Recurse on the smaller half, loop on the other: bounded stack depth.
      if ((xmid - xoff) + (ymid - yoff) < (xlim - xmid) + (ylim - ymid)) {
        compare(xoff, xmid, yoff, ymid);
        xoff = xmid;
        yoff = ymid;
      } else {
        compare(xmid, xlim, ymid, ylim);
        xlim = xmid;
        ylim = ymid;
      }
    }
  }

 private:
  // A point on an optimal path where the forward and reverse searches meet.
  std::pair<long, long> bisect(long xoff, long xlim, long yoff, long ylim) {
    // Slot off + k holds the furthest x reached on diagonal k = x - y, with -1 for not reached.
    // `rev_` holds the same measured backwards from the end of both ranges.
    const long n = xlim - xoff;
    const long m = ylim - yoff;
    const long max_d = (n + m + 1) / 2;
    const long off = max_d;
    const long len = 2 * max_d + 2;
    std::fill(fwd_.begin(), fwd_.begin() + len, -1);
    std::fill(rev_.begin(), rev_.begin() + len, -1);
    // Seeds a virtual diagonal 1, so the first step at d = 0 reads x = 0.
    fwd_[off + 1] = 0;
    rev_[off + 1] = 0;
    const long delta = n - m;
    // The edit count has the same parity as n - m. The searches therefore meet during the forward
    // pass when it is odd and during the reverse pass when it is even.
    const bool front = (delta % 2) != 0;
    long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const int* A = a_.data() + xoff;
    const int* B = b_.data() + yoff;
    for (long d = 0; d <= max_d; ++d) {
      for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const long i = off + k1;
        // Coming from k + 1 inserts a line and keeps x; coming from k - 1 deletes one and advances
        // x. The edge tests go first, so slot -1 is not read when k1 is -max_d.
        long x1 = (k1 == -d || (k1 != d && fwd_[i - 1] < fwd_[i + 1])) ? fwd_[i + 1] : fwd_[i - 1] + 1;
        long y1 = x1 - k1;
        while (x1 < n && y1 < m && A[x1] == B[y1]) ++x1, ++y1;
        fwd_[i] = x1;
        // A diagonal that ran off the grid is dropped from later rounds, by narrowing the loop
        // bounds from that side.
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          // Forward diagonal k1 is reverse diagonal delta - k1. The paths overlap once x1 reaches
          // n - rev_[j], the reverse position in forward coordinates.
          const long j = off + delta - k1;
          if (j >= 0 && j < len && rev_[j] != -1 && x1 >= n - rev_[j]) return {xoff + x1, yoff + y1};
        }
      }
      for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const long i = off + k2;
        long x2 = (k2 == -d || (k2 != d && rev_[i - 1] < rev_[i + 1])) ? rev_[i + 1] : rev_[i - 1] + 1;
        long y2 = x2 - k2;
        while (x2 < n && y2 < m && A[n - x2 - 1] == B[m - y2 - 1]) ++x2, ++y2;
        rev_[i] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const long j = off + delta - k2;
          if (j >= 0 && j < len && fwd_[j] != -1) {
            const long x1 = fwd_[j];
            // Recovers y from x - k, where the forward diagonal is j - off.
            const long y1 = off + x1 - j;
            if (x1 >= n - x2) return {xoff + x1, yoff + y1};
          }
        }
      }
    }
    // Unreachable for non-empty inputs; split in the middle rather than loop.
    return {xoff + n / 2, yoff + m / 2};
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<char>& del_;
  std::vector<char>& ins_;
  std::vector<long> fwd_;
  std::vector<long> rev_;
};

// Either range may be empty; a pure insertion has a0 == a1, which still gives its place in the old
// text.
struct Block {
  size_t a0, a1, b0, b1;  // deleted old[a0, a1), inserted new[b0, b1)
};

std::string line_content(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

std::string_view diff_line_kind_text(DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::Context: return "context";
    case DiffLineKind::Added: return "added";
    case DiffLineKind::Removed: return "removed";
  }
  return "context";
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    } else if (text[i] == '\r') {
      // Treats `\r\n` as one terminator. In "a\r\nb" the line ends at 3 and `i` is set to 2, so
      // the loop's increment resumes at `b`.
      const size_t end = (i + 1 < text.size() && text[i + 1] == '\n') ? i + 2 : i + 1;
      lines.push_back(text.substr(start, end - start));
      start = end;
      i = end - 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<EditOp> myers_edit_script(const std::vector<std::string_view>& old_lines,
                                      const std::vector<std::string_view>& new_lines) {
  const size_t n = old_lines.size();
  const size_t m = new_lines.size();

  // Intern lines; a line missing from the other side can never be kept, so it
  // is marked changed up front and left out of the search (minimality holds).
  std::unordered_map<std::string_view, int> ids;
  ids.reserve(n + m);
  std::vector<int> a_ids(n), b_ids(m);
  std::vector<uint8_t> seen;  // bit 1: in old, bit 2: in new
  auto intern = [&](std::string_view s) {
    // Ids are dense, counting from 0, so they can index `seen`, which grows by one with each new
    // id.
    auto [it, inserted] = ids.try_emplace(s, static_cast<int>(ids.size()));
    if (inserted) seen.push_back(0);
    return it->second;
  };
  for (size_t i = 0; i < n; ++i) seen[a_ids[i] = intern(old_lines[i])] |= 1;
  for (size_t j = 0; j < m; ++j) seen[b_ids[j] = intern(new_lines[j])] |= 2;

  std::vector<char> del(n, 0), ins(m, 0);
  std::vector<int> ra, rb;
  // Maps positions in the filtered lists back to the original line numbers.
  std::vector<size_t> ra_idx, rb_idx;
  for (size_t i = 0; i < n; ++i) {
    if (seen[a_ids[i]] == 3) {
      ra.push_back(a_ids[i]);
      ra_idx.push_back(i);
    } else {
      del[i] = 1;
    }
  }
  for (size_t j = 0; j < m; ++j) {
    if (seen[b_ids[j]] == 3) {
      rb.push_back(b_ids[j]);
      rb_idx.push_back(j);
    } else {
      ins[j] = 1;
    }
  }
  std::vector<char> rdel(ra.size(), 0), rins(rb.size(), 0);
  Differ(ra, rb, rdel, rins).compare(0, static_cast<long>(ra.size()), 0, static_cast<long>(rb.size()));
  for (size_t i = 0; i < ra.size(); ++i) del[ra_idx[i]] |= rdel[i];
  for (size_t j = 0; j < rb.size(); ++j) ins[rb_idx[j]] |= rins[j];

  // Kept lines pair up in order; between two kept pairs, deletions first.
  std::vector<EditOp> ops;
  ops.reserve(n + m);
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    // Both sides have equally many unmarked lines, so these pair up in order. Old a, b, c against
    // new a, x, c gives Keep(0,0), Delete(1,1), Insert(2,1), Keep(2,2).
    if (i < n && (del[i] || j >= m)) {
      ops.push_back({EditOp::Delete, i++, j});
    } else if (j < m && (ins[j] || i >= n)) {
      ops.push_back({EditOp::Insert, i, j++});
    } else {
      ops.push_back({EditOp::Keep, i++, j++});
    }
  }
  return ops;
}

std::vector<DiffHunk> build_hunks(std::string_view old_text, std::string_view new_text) {
  const auto old_lines = split_lines(old_text);
  const auto new_lines = split_lines(new_text);
  const auto ops = myers_edit_script(old_lines, new_lines);

  std::vector<Block> blocks;
  for (size_t k = 0; k < ops.size();) {
    if (ops[k].kind == EditOp::Keep) {
      ++k;
      continue;
    }
    Block b{ops[k].a, ops[k].a, ops[k].b, ops[k].b};
    while (k < ops.size() && ops[k].kind != EditOp::Keep) {
      if (ops[k].kind == EditOp::Delete) b.a1 = ops[k].a + 1;
      else b.b1 = ops[k].b + 1;
      ++k;
    }
    blocks.push_back(b);
  }

  std::vector<DiffHunk> hunks;
  const size_t ctx = kContextLines;
  for (size_t first = 0; first < blocks.size();) {
    // Joins blocks separated by at most 6 unchanged lines, whose contexts would touch or overlap;
    // a gap of 7 leaves a line outside both.
    size_t last = first;
    while (last + 1 < blocks.size() && blocks[last + 1].a0 - blocks[last].a1 <= 2 * ctx) ++last;
    const Block& fb = blocks[first];
    const Block& lb = blocks[last];
    const size_t lead = std::min(ctx, fb.a0);
    const size_t trail = std::min(ctx, old_lines.size() - lb.a1);
    const size_t a_begin = fb.a0 - lead, b_begin = fb.b0 - lead;
    const size_t a_end = lb.a1 + trail, b_end = lb.b1 + trail;

    DiffHunk h;
    // Starts are 1-based even for an empty side, which gets start 1 and count 0.
    h.old_start = clamp32(a_begin + 1);
    h.old_lines = clamp32(a_end - a_begin);
    h.new_start = clamp32(b_begin + 1);
    h.new_lines = clamp32(b_end - b_begin);
    // Context is read from the old text only, since kept lines are identical on both sides.
    size_t a = a_begin;
    for (size_t k = first; k <= last; ++k) {
      const Block& b = blocks[k];
      for (; a < b.a0; ++a) h.lines.push_back({DiffLineKind::Context, line_content(old_lines[a])});
      for (size_t x = b.a0; x < b.a1; ++x) h.lines.push_back({DiffLineKind::Removed, line_content(old_lines[x])});
      for (size_t y = b.b0; y < b.b1; ++y) h.lines.push_back({DiffLineKind::Added, line_content(new_lines[y])});
      a = b.a1;
    }
    for (; a < a_end; ++a) h.lines.push_back({DiffLineKind::Context, line_content(old_lines[a])});
    hunks.push_back(std::move(h));
    first = last + 1;
  }
  return hunks;
}

}  // namespace zelk::desktop::conflict
