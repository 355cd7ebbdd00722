/*
 * Reads the monotonic clock to build deadlines for timed waits and the stamps Timer uses, which
 * are cut from nanoseconds to microseconds. MicrosecondsBetween turns two stamps into a
 * difference, and FormatTime renders a duration as hours, minutes, seconds and milliseconds.
 */
#include "common/timer.h"

#include <cstdio>

namespace {

timeval IntervalStamp() {
  const timespec now = IntervalClockNow();
  timeval stamp;
  stamp.tv_sec = now.tv_sec;
  stamp.tv_usec = static_cast<decltype(stamp.tv_usec)>(now.tv_nsec / 1000);
  return stamp;
}

}  // namespace

timespec IntervalClockNow() {
  timespec now{};
  clock_gettime(IntervalClock, &now);
  return now;
}

timespec IntervalDeadline(u32 microseconds) {
  timespec deadline = IntervalClockNow();
  // Whole seconds are carried out of the nanosecond sum. For example, 900000000 ns plus 250000 µs
  // gives 1150000000 ns, so one second is added and tv_nsec becomes 150000000.
  const i64 nanoseconds = static_cast<i64>(deadline.tv_nsec) + static_cast<i64>(microseconds) * 1000;
  deadline.tv_sec += static_cast<decltype(deadline.tv_sec)>(nanoseconds / 1000000000);
  deadline.tv_nsec = static_cast<decltype(deadline.tv_nsec)>(nanoseconds % 1000000000);
  return deadline;
}

void Timer::Start() { start = IntervalStamp(); }

double Timer::ElapsedMicroseconds() const { return MicrosecondsBetween(start, IntervalStamp()); }

double MicrosecondsBetween(const timeval& from, const timeval& to) {
  // Differences wrap in 32 bits, as on the 32-bit targets.
  i32 seconds = static_cast<i32>(static_cast<u32>(to.tv_sec) - static_cast<u32>(from.tv_sec));
  i32 micros = static_cast<i32>(static_cast<u32>(to.tv_usec) - static_cast<u32>(from.tv_usec));
  return seconds * 1000000.0 + micros;
}

void FormatTime(char* out, double microseconds) {
  double total = microseconds * 0.001;
  u32 ms;
  // The negated test also sends NaN to 0.
  if (!(total > 0.0))
    ms = 0;
  else if (total >= 4294967296.0)
    ms = 4294967295u;
  else
    ms = static_cast<u32>(total);
  u32 hours = ms / 3600000;
  ms %= 3600000;
  u32 minutes = ms / 60000;
  ms %= 60000;
  u32 seconds = ms / 1000;
  ms %= 1000;
  std::snprintf(out, FormatTimeBufferSize, "%02u:%02u:%02u.%03u", hours, minutes, seconds, ms);
}
