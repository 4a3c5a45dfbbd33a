/*
 * Converts between packed DOS date-times and Unix times with plain UTC calendar arithmetic plus a
 * zone offset taken from localtime_r. Each direction keeps its last offset and the period it
 * belongs to, so entries with close times share one lookup. Both calls update that cache without a
 * lock, so one object serves one thread at a time.
 */
#include "archiver/formats/zip/dos_time.h"

namespace {

// The fields as UTC, out-of-range ones carried over as mktime does.
std::time_t FieldsAsUtc(std::uint32_t dos_time) {
  std::uint32_t date = dos_time >> 16, time = dos_time & 0xFFFF;
  std::tm fields{};
  fields.tm_year = static_cast<int>((date >> 9) & 127) + 1980 - 1900;
  fields.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  fields.tm_mday = static_cast<int>(date & 31);
  fields.tm_hour = static_cast<int>((time >> 11) & 31);
  fields.tm_min = static_cast<int>((time >> 5) & 63);
  fields.tm_sec = static_cast<int>((time << 1) & 62);
  return timegm(&fields);
}

long OffsetAt(std::time_t when) {
  std::tm local{};
  return localtime_r(&when, &local) != nullptr ? local.tm_gmtoff : 0;
}

constexpr std::uint32_t kFirstDosTime = (1 << 5 | 1) << 16;  // 1980-01-01
constexpr std::uint32_t kLastDosTime =
    (127u << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29);

}  // namespace

// localtime_r need not load the zone settings itself, as localtime does.
DosTimes::DosTimes() { tzset(); }

std::uint32_t DosTimes::ToDos(std::int64_t unix_time) {
  // Rounds down below zero too: -1 and -900 fall in quarter -1, -901 in -2. Plain division would
  // put -1 and 1 in the same quarter.
  std::int64_t quarter = unix_time >= 0 ? unix_time / 900
                                        : -((-unix_time + 899) / 900);
  if (quarter != quarter_) {
    to_dos_offset_ = OffsetAt(static_cast<std::time_t>(unix_time));
    quarter_ = quarter;
  }
  std::time_t local = static_cast<std::time_t>(unix_time + to_dos_offset_);
  std::tm fields{};
  if (gmtime_r(&local, &fields) == nullptr || fields.tm_year < 80)
    return kFirstDosTime;
  if (fields.tm_year > 207)
    return kLastDosTime;
  std::uint32_t date = static_cast<std::uint32_t>(
      (fields.tm_year - 80) << 9 | (fields.tm_mon + 1) << 5 | fields.tm_mday);
  std::uint32_t time = static_cast<std::uint32_t>(
      fields.tm_hour << 11 | fields.tm_min << 5 | fields.tm_sec >> 1);
  return date << 16 | time;
}

std::time_t DosTimes::ToUnix(std::uint32_t dos_time) {
  std::time_t utc = FieldsAsUtc(dos_time);
  // Drops the 11 bits of minutes and half seconds; the 21 left can't equal the initial 0xFFFFFFFF.
  std::uint32_t hour = dos_time >> 11;
  if (hour != hour_) {
    // The zone's offset at that moment: once taken at the fields read as
    // UTC, then again where that puts them (a change of offset between).
    long offset = OffsetAt(utc);
    offset_ = OffsetAt(utc - offset);
    hour_ = hour;
  }
  return utc - offset_;
}
