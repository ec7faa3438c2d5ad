#include "host/results/history.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "host/results/history_format.h"

namespace host::results {

namespace {

constexpr std::size_t kColumnsShown = 10;
enum Column : std::size_t {
  kNumber,
  kTime,
  kName,
  kEar,
  kLimit,
  kDrop,
  kOutput,
  kRate,
  kLevel,
  kNote
};
constexpr std::array<const char*, kColumnsShown> kHeadings{
    "#", "Time", "Name", "Ear", "Limit Hz", "Drop Hz", "Output", "Rate Hz", "dBFS", "Note"};
constexpr std::array<bool, kColumnsShown> kRightAligned{true, false, false, false, true,
                                                        true, false, true,  true,  false};
constexpr std::array<std::size_t, kColumnsShown> kWidest{6, 25, 20, 6, 8, 8, 16, 8, 6, 30};
// The name and the output give way, down to this, to keep the table in the width.
constexpr std::size_t kNarrowest = 8;

using Row = std::array<std::string, kColumnsShown>;
using Widths = std::array<std::size_t, kColumnsShown>;

// "2026-12-22 10:44" for an ISO 8601 time, else the text as it may be shown.
std::string time_shown(const std::string& time, bool utf8) {
  const bool iso = time.size() >= 16 && time[4] == '-' && time[10] == 'T' && time[13] == ':';
  return shown(iso ? time.substr(0, 10) + " " + time.substr(11, 5) : time, utf8);
}

Row row_of(std::size_t number, const ResultRow& r, const Assessment& a, bool utf8) {
  return {std::to_string(number),
          time_shown(r.time, utf8),
          shown(r.name, utf8),
          shown(r.ear, utf8),
          r.limit_hz,
          a.drop > 0 ? std::to_string(a.drop) : "",
          shown(r.output, utf8),
          shown(r.rate_hz, utf8),
          shown(r.level_dbfs, utf8),
          a.note};
}

// Each column as wide as its widest cell, within its bound.
void widen(Widths& w, const Row& row) {
  for (std::size_t c = 0; c < kColumnsShown; ++c) {
    w[c] = std::max(w[c], std::min(width_of(row[c]), kWidest[c]));
  }
}

// How the table is laid out: its columns' widths, how many columns show
// (the notes only where a row has one), and whether the notes go on a line
// of their own under their row, where the table would not fit with them.
struct Layout {
  Widths widths{};
  std::size_t columns = kNote;
  bool notes_below = false;
};

std::size_t total_of(const Widths& w, std::size_t columns) {
  std::size_t total = 2 * (columns - 1);
  for (std::size_t c = 0; c < columns; ++c) total += w[c];
  return total;
}

// The name and the output narrowed, the wider first, until the first
// `columns` columns fit.
Widths narrowed(Widths w, std::size_t columns, std::size_t width) {
  while (total_of(w, columns) > width && std::max(w[kName], w[kOutput]) > kNarrowest) {
    --w[w[kName] >= w[kOutput] ? kName : kOutput];
  }
  return w;
}

Layout layout_for(Widths w, std::size_t width) {
  Layout layout;
  const bool notes = w[kNote] > 0;
  for (std::size_t c = 0; c < kColumnsShown; ++c) w[c] = std::max(w[c], width_of(kHeadings[c]));
  layout.columns = notes ? kColumnsShown : kNote;
  layout.widths = narrowed(w, layout.columns, width);
  if (notes && total_of(layout.widths, layout.columns) > width) {
    layout.columns = kNote;
    layout.notes_below = true;
    layout.widths = narrowed(w, kNote, width);
  }
  return layout;
}

std::string line_of(const Row& row, const Layout& layout, const HistoryStyle& style) {
  const bool utf8 = style.utf8;
  const Widths& widths = layout.widths;
  std::string line;
  for (std::size_t c = 0; c < layout.columns; ++c) {
    const std::string cell = fitted(row[c], widths[c], utf8);
    line += c ? "  " : "";
    const std::string padded =
        kRightAligned[c] ? pad_left(cell, widths[c]) : pad_right(cell, widths[c]);
    line += c == kDrop && !cell.empty() ? red(padded, style) : padded;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += "\n";
  if (layout.notes_below && !row[kNote].empty()) {
    line += std::string(widths[kNumber] + 2, ' ') + row[kNote] + "\n";
  }
  return line;
}

std::string ear_words(const std::string& ear, bool utf8) {
  if (ear == "both") return "both ears";
  if (ear == "left" || ear == "right") return ear + " ear";
  return "ear " + shown(ear, utf8);
}

// The charts of each name and ear, in the order in which each first shows;
// each keeps only the results its width can show.
class Charts {
 public:
  explicit Charts(const HistoryStyle& style) : style_(style), room_(chart_room(style)) {}

  void add(const ResultRow& r, const Assessment& a) {
    auto [at, fresh] = series_.try_emplace({r.name, r.ear});
    if (fresh) order_.push_back(at);
    ChartSeries& s = at->second;
    if (s.limits.size() == 2 * room_) {  // the older half goes at once
      const auto half = static_cast<std::ptrdiff_t>(room_);
      s.limits.erase(s.limits.begin(), s.limits.begin() + half);
      s.drops.erase(s.drops.begin(), s.drops.begin() + half);
      s.dates.erase(s.dates.begin(), s.dates.begin() + half);
      s.marked.erase(s.marked.begin(), s.marked.begin() + half);
    }
    s.limits.push_back(limit_of(r));
    s.drops.push_back(a.drop);
    s.dates.push_back(date_of(r.time, style_.utf8));
    s.marked.push_back(a.marked);
    ++s.total;
  }

  std::string text() const {
    std::string text;
    for (const auto& at : order_) {
      const std::string title = fitted(shown(at->first.first, style_.utf8), 40, style_.utf8) +
                                ", " + ear_words(at->first.second, style_.utf8);
      text += "\n" + limit_chart(title, at->second, style_);
    }
    return text;
  }

 private:
  using Series = std::map<std::pair<std::string, std::string>, ChartSeries>;
  HistoryStyle style_;
  std::size_t room_;
  Series series_;
  std::vector<Series::iterator> order_;
};

}  // namespace

std::size_t write_history(const ResultSource& source, const HistoryStyle& style,
                          const TextSink& sink) {
  // First the widths of the columns and the charts, then the table's lines.
  Widths widths{};
  Charts charts(style);
  std::size_t count = 0;
  Assessor first;
  source([&](const ResultRow& r, const RecordConditions& c) {
    const Assessment a = first.next(r, c);
    widen(widths, row_of(++count, r, a, style.utf8));
    charts.add(r, a);
  });
  if (count == 0) return 0;
  const Layout layout = layout_for(widths, static_cast<std::size_t>(std::max(style.width, 0)));
  Row headings;
  std::copy(kHeadings.begin(), kHeadings.end(), headings.begin());
  if (layout.notes_below) headings[kNote].clear();  // no line of its own
  HistoryStyle plain = style;
  plain.colour = false;
  const std::string heading = line_of(headings, layout, plain);
  sink(bold(heading.substr(0, heading.size() - 1), style) + "\n");
  std::size_t number = 0;
  Assessor again;
  source([&](const ResultRow& r, const RecordConditions& c) {
    sink(line_of(row_of(++number, r, again.next(r, c), style.utf8), layout, style));
  });
  sink(charts.text());
  return count;
}

std::string history_text(const std::vector<ResultRow>& records, const HistoryStyle& style,
                         const std::vector<RecordConditions>& conditions) {
  const RecordConditions none;
  const ResultSource source = [&](const ResultVisitor& visit) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      visit(records[i], i < conditions.size() ? conditions[i] : none);
    }
  };
  std::string text;
  write_history(source, style, [&text](std::string_view part) { text += part; });
  return text;
}

}  // namespace host::results
