// ISA-L's inflate behind the Inflater interface, for the build's engine
// where QH_ISAL is on.
#pragma once

#include "archiver/deflate/inflater.h"

std::unique_ptr<Inflater> MakeIsalInflater();
