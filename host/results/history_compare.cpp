// Which earlier results each result is compared with: those of the same
// name, ear, output and procedure, played at the same level and at a volume
// within 1 dB. A result that cannot be trusted (false presses, ended at the
// output's ceiling, the output changed during the run) is marked and kept
// out of the median. Each like group keeps a running median, so the whole
// history costs a logarithm per result, not a sort of all earlier ones.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>

#include "host/results/history.h"
#include "host/results/history_format.h"

namespace host::results {

namespace {

// A result whose limit lies within one fine step of the output's ceiling
// ended there: the listener may hear higher.
constexpr int kFineStepHz = 125;
// Volumes are compared in tenths of a dB, within 1 dB.
constexpr long kVolumeTolerance = 10;
// The key of a level or a volume that the line does not give: it is like
// only another that is not given either.
constexpr long kUnknown = std::numeric_limits<long>::min();

// The median of the values added so far: the lower half in a max-heap, the
// upper half in a min-heap.
class RunningMedian {
 public:
  void add(int v) {
    if (low_.empty() || v <= low_.top()) {
      low_.push(v);
    } else {
      high_.push(v);
    }
    if (low_.size() > high_.size() + 1) {
      high_.push(low_.top());
      low_.pop();
    } else if (high_.size() > low_.size()) {
      low_.push(high_.top());
      high_.pop();
    }
  }
  double median() const {
    if (low_.size() > high_.size()) return low_.top();
    return (low_.top() + high_.top()) / 2.0;
  }

 private:
  std::priority_queue<int> low_;
  std::priority_queue<int, std::vector<int>, std::greater<>> high_;
};

std::optional<double> number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e6) return std::nullopt;
  return v;
}

long tenths(const std::string& s) {
  const std::optional<double> v = number(s);
  return v ? std::lround(*v * 10) : kUnknown;
}

// One name, ear, output and procedure: a median for each level and volume,
// keyed by the level and the volume of its first result.
struct Group {
  std::map<std::pair<long, long>, RunningMedian> like;
  bool any = false;  // a result of the group came before
  long last_level = kUnknown;
  long last_volume = kUnknown;
};

RunningMedian* like_results(Group& g, long level, long volume) {
  if (volume == kUnknown) {
    const auto it = g.like.find({level, volume});
    return it == g.like.end() ? nullptr : &it->second;
  }
  RunningMedian* nearest = nullptr;
  long distance = kVolumeTolerance + 1;
  for (auto it = g.like.lower_bound({level, volume - kVolumeTolerance});
       it != g.like.end() && it->first.first == level &&
       it->first.second <= volume + kVolumeTolerance;
       ++it) {
    if (std::labs(it->first.second - volume) < distance) {
      distance = std::labs(it->first.second - volume);
      nearest = &it->second;
    }
  }
  return nearest;
}

std::string signed_db(long tenths_of_db) {
  char text[32];
  std::snprintf(text, sizeof text, tenths_of_db % 10 == 0 ? "%+.0f dB" : "%+.1f dB",
                static_cast<double>(tenths_of_db) / 10);
  return text;
}

std::string level_difference(long level, long last) {
  if (level == last) return "";
  if (level == kUnknown || last == kUnknown) return "level not comparable";
  return "level " + signed_db(level - last);
}

std::string volume_difference(long volume, long last) {
  if (volume == last) return "";
  if (volume == kUnknown) return "volume unknown";
  if (last == kUnknown) return "volume unknown before";
  return "volume " + signed_db(volume - last);
}

// How this result's level and volume differ from the group's last: both
// are said where both differ, as one can make up for the other.
std::string difference(const Group& g, long level, long volume) {
  const std::string level_part = level_difference(level, g.last_level);
  const std::string volume_part = volume_difference(volume, g.last_volume);
  if (level_part.empty() || volume_part.empty()) return level_part + volume_part;
  return level_part + ", " + volume_part;
}

// Why a result is left out of the median, or empty.
std::string distrust(const ResultRow& r, const RecordConditions& c) {
  std::string why;
  const auto join = [&why](const std::string& part) { why += (why.empty() ? "" : ", ") + part; };
  const std::optional<double> presses = number(c.false_presses);
  if (presses && *presses > 0) {
    join(c.false_presses + (*presses == 1 ? " false press" : " false presses"));
  }
  const std::optional<double> ceiling = number(c.ceiling_hz);
  if (ceiling && limit_of(r) + kFineStepHz > *ceiling) join("at ceiling");
  if (c.output_changed == "1") join("output changed");
  return why;
}

// The name, ear, output and procedure, in one text (into `key`, whose
// room is kept from one result to the next).
const std::string& group_key(const ResultRow& r, const RecordConditions& c, std::string& key) {
  key.assign(r.name).append(1, '\0').append(r.ear).append(1, '\0').append(r.output);
  return key.append(1, '\0').append(c.procedure.empty() ? "described" : c.procedure);
}

}  // namespace

struct Assessor::Groups {
  std::unordered_map<std::string, Group> by_key;
  std::string key;
};

Assessor::Assessor() : groups_(std::make_unique<Groups>()) {}
Assessor::~Assessor() = default;

Assessment Assessor::next(const ResultRow& r, const RecordConditions& c) {
  Group& g = groups_->by_key[group_key(r, c, groups_->key)];
  const long level = tenths(r.level_dbfs);
  const long volume = tenths(c.volume_db);
  Assessment a;
  a.note = distrust(r, c);
  a.marked = !a.note.empty();
  // Said of each result of the careful procedure, which is compared only
  // with its own kind.
  if (c.procedure == "careful") a.note.insert(0, a.note.empty() ? "careful" : "careful, ");
  RunningMedian* like = like_results(g, level, volume);
  if (like && !a.marked) {
    const double below = like->median() - limit_of(r);
    if (below > kDropHz) a.drop = static_cast<int>(std::lround(below));
  } else if (!like && g.any) {
    const std::string differs = difference(g, level, volume);
    a.note += (a.note.empty() || differs.empty() ? "" : ", ") + differs;
  }
  if (!a.marked) (like ? *like : g.like[{level, volume}]).add(limit_of(r));
  g.any = true;
  g.last_level = level;
  g.last_volume = volume;
  return a;
}

std::vector<Assessment> assess(const std::vector<ResultRow>& records,
                               const std::vector<RecordConditions>& conditions) {
  std::vector<Assessment> out;
  Assessor assessor;
  const RecordConditions none;
  for (std::size_t i = 0; i < records.size(); ++i) {
    out.push_back(assessor.next(records[i], i < conditions.size() ? conditions[i] : none));
  }
  return out;
}

}  // namespace host::results
