/*
 * Makes the first of three UTF-8 locales that the system has the calling thread's character
 * locale, and puts the previous one back on destruction.
 */
#include "archiver/formats/libarchive/utf8_locale.h"

#include <initializer_list>

ScopedUtf8Locale::ScopedUtf8Locale() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    locale_ = newlocale(LC_CTYPE_MASK, name, nullptr);
    if (locale_ != nullptr)
      break;
  }
  if (locale_ != nullptr)
    previous_ = uselocale(locale_);
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
  if (locale_ == nullptr)
    return;
  uselocale(previous_);
  freelocale(locale_);
}
