/*
 * Makes stored text fit to print on a terminal, then cuts, pads and colours it for columns. Text
 * goes through shown() first, because the width functions count one column for each byte that is
 * not a continuation byte and so need whole UTF-8 sequences. Colour goes on last, as width_of
 * would count the escape bytes as columns.
 */
#include "host/results/history_format.h"

#include <cstdint>

namespace host::results {

namespace {

// The length of the UTF-8 sequence that starts with `lead`, or 0 when it
// cannot start one.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2; leads
  // above 0xF4 would lie past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool continues(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<std::uint8_t>(s[at + i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

std::string styled(const std::string& s, const char* sgr, const HistoryStyle& style) {
  return style.colour ? std::string("\x1b[") + sgr + "m" + s + "\x1b[0m" : s;
}

}  // namespace

std::string shown(std::string_view s, bool utf8) {
  std::string out;
  for (std::size_t at = 0; at < s.size();) {
    const auto lead = static_cast<std::uint8_t>(s[at]);
    const std::size_t n = sequence_length(lead);
    // One byte is dropped, not the whole claimed length, so what follows a false lead survives:
    // 0xC3 and then 'A' gives "?A".
    if (n == 0 || !continues(s, at, n)) {
      out += '?';
      ++at;
      continue;
    }
    if (n == 1) {
      out += lead < 0x20 || lead == 0x7F ? '?' : static_cast<char>(lead);
    } else {
      out += utf8 ? std::string(s.substr(at, n)) : std::string("?");
    }
    at += n;
  }
  return out;
}

std::size_t width_of(std::string_view shown_text) {
  std::size_t n = 0;
  for (char c : shown_text) n += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

std::string fitted(std::string_view shown_text, std::size_t width, bool utf8) {
  if (width_of(shown_text) <= width) return std::string(shown_text);
  const std::string ellipsis = utf8 ? "\u2026" : "...";
  const std::size_t keep = width > width_of(ellipsis) ? width - width_of(ellipsis) : 0;
  std::string out;
  std::size_t columns = 0;
  for (char c : shown_text) {
    const bool starts = (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    // Stops at the first byte of character keep + 1, so the last kept character has all its bytes.
    // Width 25 keeps 24 characters before the one-column ellipsis, 22 before three dots.
    if (starts && columns++ == keep) break;
    out += c;
  }
  return out + ellipsis;
}

std::string pad_right(std::string_view shown_text, std::size_t width) {
  const std::size_t w = width_of(shown_text);
  return std::string(shown_text) + std::string(w < width ? width - w : 0, ' ');
}

std::string pad_left(std::string_view shown_text, std::size_t width) {
  const std::size_t w = width_of(shown_text);
  return std::string(w < width ? width - w : 0, ' ') + std::string(shown_text);
}

std::string bold(const std::string& s, const HistoryStyle& style) {
  return styled(s, "1", style);
}

std::string red(const std::string& s, const HistoryStyle& style) {
  return styled(s, "31", style);
}

int limit_of(const ResultRow& r) {
  // std::stoi throws on text without a number; the at most six digits that parse_results lets
  // through fit an int.
  return std::stoi(r.limit_hz);
}

std::string date_of(const std::string& time, bool utf8) {
  const bool iso = time.size() >= 10 && time[4] == '-' && time[7] == '-';
  return iso ? shown(time.substr(0, 10), utf8) : fitted(shown(time, utf8), 25, utf8);
}

}  // namespace host::results
