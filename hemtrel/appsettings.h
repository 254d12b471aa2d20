#pragma once

// The program's own settings, one record for the process, kept in the group "Dialog" of the
// settings store. Read on first use; written back only when the main dialog ends, so values
// changed meanwhile reach the store when the program ends normally. GUI thread only.

#include <QString>

namespace hm {
namespace gui {

struct AppSettings {
    // The record, read from the store on the first call; never freed.
    static AppSettings* instance();

    void load();
    void save() const;

    QString lastInputDir;    // start folder of the folder and settings-file dialogs
    QString lastProtocolDir; // where the protocol was last saved
    QString localeName;      // the installed translation, e.g. "cs_CZ"
    double logarithmBase = 2.0;
    bool autoDetectColorDepth = true;
};

} // namespace gui
} // namespace hm
