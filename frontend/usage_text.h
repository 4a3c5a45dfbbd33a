// The usage text: a reference of the library's command language, in code
// page 932 with CR LF line ends. It is embedded byte for byte from
// usage_text.cp932 by the build and printed unchanged.
#pragma once

extern "C" const char UsageText[];
