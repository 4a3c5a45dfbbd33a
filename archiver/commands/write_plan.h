// The plan of one new archive, decided name by name by the update rules.
#pragma once

#include "archiver/commands/update_rules.h"
#include "archiver/formats/archive_writer.h"
#include "archiver/language/selection.h"

Plan MakePlan(const std::vector<ArchivedEntry>& old, const DiskScan& disk,
              const Selection& selection, const ActionSet& actions);
