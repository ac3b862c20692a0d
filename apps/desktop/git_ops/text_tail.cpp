#include "text_tail.hpp"

#include <vector>

namespace zelk::desktop::git_ops {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at s[i], or 0 with `bad` set to the length of the
// maximal invalid subpart to replace by one U+FFFD.
size_t next_scalar(std::string_view s, size_t i, size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t bad = 1;
    if (size_t n = next_scalar(bytes, i, bad)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

std::string lossy_utf8_tail(std::string_view bytes, std::size_t max_scalars) {
  std::string decoded = lossy_utf8(bytes);
  // Walk back over max_scalars scalar starts of the (now valid) text.
  size_t count = 0;
  size_t pos = decoded.size();
  while (pos > 0 && count < max_scalars) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(decoded[pos]) & 0xC0) == 0x80) --pos;
    ++count;
  }
  return decoded.substr(pos);
}

std::string strip_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    size_t auth = sep + 3;
    out.append(text.substr(i, auth - i));
    size_t end = auth;
    while (end < text.size()) {
      char c = text[end];
      if (c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' ||
          c == '"') {
        break;
      }
      ++end;
    }
    std::string_view authority = text.substr(auth, end - auth);
    auto at = authority.rfind('@');
    out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

void TailBuffer::append(std::string_view data) {
  if (data.size() >= limit_) {
    buf_.assign(data.substr(data.size() - limit_));
    return;
  }
  buf_.append(data);
  if (buf_.size() > limit_) buf_.erase(0, buf_.size() - limit_);
}

}  // namespace zelk::desktop::git_ops
