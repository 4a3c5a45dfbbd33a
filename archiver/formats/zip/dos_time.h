// A zip entry's DOS date and time, local time of the writer's machine, as
// a Unix time read in this machine's zone, as mktime reads it, and the
// other way for writing; without mktime, which looks at the zone's file on
// every call (a stat per entry). The zone's offset is looked up once per
// hour of the date, or per quarter of an hour of the Unix time (zones
// change their offsets on such bounds), and kept.
#pragma once

#include <cstdint>
#include <climits>
#include <ctime>

class DosTimes {
 public:
  DosTimes();

  // dos_time: date << 16 | time.
  std::time_t ToUnix(std::uint32_t dos_time);

  // The local date and time of a Unix time, whole seconds rounded down to
  // an even one; before 1980 the first DOS time, after 2107 the last.
  std::uint32_t ToDos(std::int64_t unix_time);

 private:
  std::uint32_t hour_ = 0xFFFFFFFF;  // date and hour of the offset kept
  long offset_ = 0;                  // seconds east of UTC
  std::int64_t quarter_ = INT64_MIN;  // of the Unix time, for ToDos
  long to_dos_offset_ = 0;
};
