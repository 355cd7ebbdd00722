// Timing in microseconds and the duration text of the tools. Every interval
// is measured on the monotonic clock, which no setting of the system's date
// moves (a time service, a board that sets its clock from the network after
// boot, a user): the wall clock serves only the log's time stamps.
#pragma once

#include <sys/time.h>
#include <time.h>

#include "common/types.h"

// The clock every interval and every timed wait runs on.
constexpr clockid_t IntervalClock = CLOCK_MONOTONIC;

// The current time on IntervalClock.
timespec IntervalClockNow();

// The time on IntervalClock the given microseconds from now: the deadline of
// a timed wait.
timespec IntervalDeadline(u32 microseconds);

struct Timer {
  timeval start{};  // stamp of the last Start, on IntervalClock

  void Start();
  double ElapsedMicroseconds() const;
};

// Microseconds from one stamp to another, the seconds and microseconds
// differences each taken as a 32-bit signed number.
double MicrosecondsBetween(const timeval& from, const timeval& to);

// Room FormatTime needs for any duration: up to 1193 hours fit "hhhh:mm:ss.mmm".
constexpr i32 FormatTimeBufferSize = 16;

// Writes the duration as "hh:mm:ss.mmm" (hours not limited to two digits)
// into out, which holds at least FormatTimeBufferSize characters. Negative
// durations read as 0; durations of 2^32 ms and more as 2^32 - 1 ms.
void FormatTime(char* out, double microseconds);
