#pragma once
// Cron masks: TkvCron turns a mask of six blank-separated fields (seconds, minutes, hours, day of
// month, month, day of week) into six sets of allowed values; TkvCronJob raises OnAlert when it is
// given a time that matches. Nothing here reads the clock: callers decide when to test.
//
// Field grammar: items separated by ","; an item is "*", "*/step", "start", "start-end",
// "start-end/step", "start/step" or "/step" (from 0); every value runs within 0..59. A missing
// field matches everything; day of month and day of week must both match. A step written as 0 or
// below is an error: the mask then matches nothing.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/DateTime.h"

class TkvCron {
 public:
  // Rebuilds the six sets from the mask; false when a field holds an invalid step (the mask then
  // matches nothing).
  bool Init(const std::string& cron_mask);
  // Minute, hour, day of month, month and day of week of the time are all in their sets (the
  // seconds set is never tested).
  bool IsCron(const platform::DateTimeParts& check_time) const;

  uint64_t Groups[6] = {0, 0, 0, 0, 0, 0};
};

// Cuts the text before the first `separator` off `text` (the whole text when there is none).
std::string CutCronToken(std::string& text, char separator);
// Parses the next field of `mask` into `set`; true when `mask` has nothing left. `valid` turns
// false on an invalid step.
bool ParseCronField(uint64_t& set, std::string& mask, bool& valid);

class TkvCronJob {
 public:
  using AlertEvent = std::function<void(TkvCronJob* sender)>;

  const std::string& CronMask() const { return cron_mask_; }
  void SetCronMask(const std::string& value);
  // False when the current mask had an invalid step.
  bool Valid() const { return valid_; }
  // The mask's hour field names single hours only (no "*", range or step). Such a job keeps to
  // wall-clock times across a daylight-saving change (once in a repeated hour, right after a
  // skipped one); any other job keeps to real time.
  bool FixedHour() const;
  void Update(const platform::DateTimeParts& check_time);
  virtual void DoAlert();
  virtual void Reset() { alerts_count_ = 0; }
  virtual ~TkvCronJob() = default;

  int32_t AlertsCount() const { return alerts_count_; }
  const platform::DateTimeParts& LastCronTime() const { return last_cron_time_; }
  // The last alerting time as a date-time; 0 before the first alert.
  platform::DateTime LastTime() const;

  AlertEvent OnAlert;
  bool Active = false;

 private:
  std::string cron_mask_;
  bool valid_ = true;
  int32_t alerts_count_ = 0;
  platform::DateTimeParts last_cron_time_{0, 0, 0, 0, 0, 0, 0, 0};
  TkvCron cron_;
};
