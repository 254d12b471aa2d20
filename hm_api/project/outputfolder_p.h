#pragma once

// The output sub-folder of a configuration: created in the input folder and emptied of the
// files an earlier run wrote there. Only a plain, real sub-folder is used: a name with a
// separator, "..", or a symbolic link in its place is refused, and removal works on the
// folder that was opened, so it never follows a link out of it.

#include <QString>

namespace hm::workerrun {

// Creates subdir in inputDir (an existing folder is kept) and removes every entry in it whose
// name contains a dot and does not start with one, unless it is a real folder: files, links
// of every kind (removed as links, never followed), pipes and devices. Sub-folders, entries
// without a dot, hidden entries and the content of sub-folders stay. False, with nothing
// removed, when subdir is not a plain name or not a real folder inside inputDir.
bool PrepareOutputFolder(const QString& inputDir, const QString& subdir);

} // namespace hm::workerrun
