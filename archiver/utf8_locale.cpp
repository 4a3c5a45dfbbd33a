/*
 * Gives the calling thread a UTF-8 locale and later its former one; with none available, both
 * steps do nothing.
 */
#include "archiver/utf8_locale.h"

#include <initializer_list>

Utf8Locale::Utf8Locale() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (utf8_ != static_cast<locale_t>(0))
      break;
  }
  if (utf8_ != static_cast<locale_t>(0))
    previous_ = uselocale(utf8_);
}

Utf8Locale::~Utf8Locale() {
  if (utf8_ == static_cast<locale_t>(0))
    return;
  // Switched back first, since a locale in use must not be freed.
  uselocale(previous_);
  freelocale(utf8_);
}
