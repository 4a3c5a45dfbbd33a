// A UTF-8 locale for the calling thread while the object lives, so that
// libarchive's name conversions work whatever locale the caller set; the
// caller's global locale is never changed.
#pragma once

#include <locale.h>

class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale();
  ~ScopedUtf8Locale();
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};
