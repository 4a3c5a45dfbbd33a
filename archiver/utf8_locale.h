// libarchive converts names through the thread's locale; in the C locale
// it loses every name that is not ASCII. This switches the calling thread
// to a UTF-8 locale for as long as it lives, leaving the caller's global
// locale alone.
#pragma once

#include <locale.h>

class Utf8Locale {
 public:
  Utf8Locale();
  ~Utf8Locale();
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};
