#include "host/web/screen_sentences.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "host/code_page/cp437.h"

namespace host::web {

namespace {

// The Enter-key picture, in code page 437.
constexpr std::string_view kEnterPicture = "\x11\xC4\xD9";

struct Spoken {
  std::string_view shown;  // the row's text, spaces made one, in code page 437
  std::string_view said;
};

// The fixed lines whose screen wording reads badly aloud.
constexpr std::array<Spoken, 3> kSpoken = {{
    {"Indicate that you hear the tone by Pressing the \x11\xC4\xD9 key ONCE..",
     "Indicate that you hear the tone by pressing the Enter key once."},
    {"Press \x11\xC4\xD9 To Run Program", "Press the Enter key to run the program"},
    {"Run this program again (Y/N)?", "Run this program again? Press Y for yes or N for no."},
}};

// The row's codes with leading and trailing spaces dropped and each run of
// spaces inside made one.
std::string row_text(const machine::Video& video, int row) {
  std::string text;
  for (int column = 0; column < video.width(); ++column) {
    const auto code = static_cast<char>(video.cell(row, column).code);
    const bool blank = code == ' ' || code == '\0';
    if (blank && (text.empty() || text.back() == ' ')) continue;
    text += blank ? ' ' : code;
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A question followed on its row by what the listener types.
std::string without_answer(std::string text) {
  const std::size_t question = text.find("? ");
  if (question != std::string::npos && question > 0) text.resize(question + 1);
  return text;
}

std::string said(std::string_view text) {
  for (const Spoken& spoken : kSpoken) {
    if (spoken.shown == text) return std::string(spoken.said);
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, kEnterPicture.size()) == kEnterPicture) {
      out += "the Enter key";
      i += kEnterPicture.size() - 1;
      continue;
    }
    append_utf8(out, cp437_to_unicode(static_cast<std::uint8_t>(text[i])));
  }
  return out;
}

}  // namespace

std::vector<std::string> screen_sentences(const machine::Video& video) {
  std::vector<std::string> sentences;
  for (int row = 0; row < machine::Video::kRows; ++row) {
    const std::string text = without_answer(row_text(video, row));
    if (!text.empty()) sentences.push_back(said(text));
  }
  return sentences;
}

std::vector<std::string> Announcer::news(const machine::Video& video) {
  std::vector<std::string> now = screen_sentences(video);
  std::vector<std::string> news;
  for (const std::string& sentence : now) {
    if (std::find(said_.begin(), said_.end(), sentence) == said_.end()) news.push_back(sentence);
  }
  said_ = std::move(now);
  return news;
}

}  // namespace host::web
