// A zip entry's DOS date and time, local time of the writer's machine, as
// a Unix time read in this machine's zone, as mktime reads it; without
// mktime, which looks at the zone's file on every call (a stat per entry).
// The zone's offset is looked up once per hour of the date and kept.
#pragma once

#include <cstdint>
#include <ctime>

class DosTimes {
 public:
  DosTimes();

  // dos_time: date << 16 | time.
  std::time_t ToUnix(std::uint32_t dos_time);

 private:
  std::uint32_t hour_ = 0xFFFFFFFF;  // date and hour of the offset kept
  long offset_ = 0;                  // seconds east of UTC
};
