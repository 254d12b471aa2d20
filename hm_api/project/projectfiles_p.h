#pragma once

// Paths and files shared by the project, its configuration records and the batch run.

#include <QString>

class QDomDocument;

namespace hm {

// The folder text ready for a name to be appended: a separator is added unless the text is
// empty or ends with one. A trailing backslash counts as a separator and becomes '/', since
// on Linux it would otherwise join the following name and point beside the folder.
QString WithSeparator(const QString& dir);

// "hmsettings.xml" of a configuration's folder.
QString SettingsFilePath(const QString& dir);

// The document as text, UTF-8, one space of indentation per level and no declaration,
// replacing the file. False when the file cannot be opened or is not written whole.
bool WriteXmlFile(const QString& path, const QDomDocument& doc);

} // namespace hm
