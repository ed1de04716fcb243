// Cron masks.
#include "engine/runner/kvTimer.h"

#include <cctype>

namespace {

constexpr size_t kMaxFieldLength = 63;
constexpr uint64_t kAll = ~uint64_t(0);

// Reads a number as the mask grammar does: blanks, an optional sign, then decimal digits or
// hexadecimal ones after "$", "x", "X", "0x" or "0X"; reading stops at the first character that
// does not fit. `valid` tells whether the text was not empty and used whole.
long long ReadNumber(const std::string& text, bool& valid) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  long long value = 0;
  const size_t first_digit = i;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = std::tolower(c) - 'a' + 10;
    else
      break;
    // From 1000000 on, further digits are read but not added, so a long run of digits cannot
    // overflow and still counts as a number.
    if (value < 1000000) value = value * base + digit;
  }
  valid = !text.empty() && i == text.size() && i > first_digit;
  return negative ? -value : value;
}

}  // namespace

std::string CutCronToken(std::string& text, char separator) {
  const size_t pos = text.find(separator);
  std::string token;
  if (pos == std::string::npos) {
    token = text;
    text.clear();
  } else {
    token = text.substr(0, pos);
    text.erase(0, pos + 1);
  }
  return token;
}

bool ParseCronField(uint64_t& set, std::string& mask, bool& valid) {
  if (mask.empty()) return true;
  std::string field = CutCronToken(mask, ' ').substr(0, kMaxFieldLength);
  // A plain "*" leaves the set as the caller filled it, which Init does with all ones.
  if (field == "*") return mask.empty();
  set = 0;
  while (!field.empty()) {
    std::string item = CutCronToken(field, ',').substr(0, kMaxFieldLength);
    std::string range = CutCronToken(item, '/');
    const std::string step_text = item;
    bool step_valid = false;
    long long step = ReadNumber(step_text, step_valid);
    if (!step_text.empty() && step <= 0) {
      // "/0" or a negative step: an error, never a loop that counts down.
      valid = false;
      return mask.empty();
    }
    long long start = 0, end = 0;
    if (range == "*") {
      // "*" with a step: every step-th value of the whole range.
      end = 59;
    } else {
      std::string start_text = CutCronToken(range, '-');
      const std::string end_text = range;
      bool end_valid = false;
      end = ReadNumber(end_text, end_valid);
      // A step without an end runs to 59: "5/20" gives 5, 25 and 45. With neither, the end stays 0
      // and the loop below stops after its first value, so "5" gives just 5. The step must still
      // be 0 here when none was written, so its default of 1 is set later.
      if (!end_valid && step != 0) end = 59;
      bool start_valid = false;
      start = ReadNumber(start_text, start_valid);
    }
    if (step == 0) step = 1;
    for (long long value = start; value <= 59; value += step) {
      if (value >= 0 && value <= 63) set |= uint64_t(1) << value;
      // Testing the end after storing keeps the start value even when the end is lower: "10-5"
      // gives 10.
      if (value + step > end) break;
    }
  }
  return mask.empty();
}

bool TkvCron::Init(const std::string& cron_mask) {
  for (uint64_t& group : Groups) group = kAll;
  std::string mask = cron_mask.substr(0, 255);
  bool valid = true;
  // Stops when the mask runs out, so groups not reached keep all ones: "0 30" matches minute 30 of
  // every hour.
  for (uint64_t& group : Groups)
    if (ParseCronField(group, mask, valid)) break;
  if (!valid)
    for (uint64_t& group : Groups) group = 0;
  return valid;
}

bool TkvCron::IsCron(const platform::DateTimeParts& t) const {
  // The range test must come before the shift, since shifting a 64-bit value by a negative count
  // or by 64 or more is undefined.
  auto in = [](uint64_t set, int value) { return value >= 0 && value <= 63 && (set >> value) & 1; };
  return in(Groups[1], t.minute) && in(Groups[2], t.hour) && in(Groups[3], t.day) && in(Groups[4], t.month) &&
         in(Groups[5], t.day_of_week);
}

void TkvCronJob::SetCronMask(const std::string& value) {
  // Setting the same mask again keeps the alert count; a different one clears it through Reset.
  if (value == cron_mask_) return;
  cron_mask_ = value;
  valid_ = cron_.Init(value);
  Reset();
}

bool TkvCronJob::FixedHour() const {
  std::string mask = cron_mask_.substr(0, 255);
  CutCronToken(mask, ' ');           // seconds
  CutCronToken(mask, ' ');           // minutes
  if (mask.empty()) return false;  // no hour field: every hour
  return CutCronToken(mask, ' ').find_first_of("*-/") == std::string::npos;
}

void TkvCronJob::Update(const platform::DateTimeParts& check_time) {
  if (!cron_.IsCron(check_time)) return;
  // OnAlert runs before the time is stored, so inside the handler LastCronTime still gives the
  // previous alert, and the job must outlive the call. A second matching call within the same
  // minute alerts again.
  DoAlert();
  last_cron_time_ = check_time;
}

void TkvCronJob::DoAlert() {
  // Counted before the handler runs, so the handler sees its own alert included; without a handler
  // the alert still counts.
  ++alerts_count_;
  if (OnAlert) OnAlert(this);
}

platform::DateTime TkvCronJob::LastTime() const {
  const auto& t = last_cron_time_;
  return platform::DateTime::TryEncode(t.year, t.month, t.day, t.hour, t.minute, t.second)
      .value_or(platform::DateTime());
}
