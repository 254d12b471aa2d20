#pragma once

// Paths and files shared by the project, its configuration records and the batch run.

#include <QString>

class QDomDocument;

namespace hm {

// The folder text ready for a name to be appended: '/' is added unless the text is empty or
// ends with one. A backslash is an ordinary name character, also at the end: "a\" is a folder
// of its own beside "a".
QString WithSeparator(const QString& dir);

// "hmsettings.xml" of a configuration's folder.
QString SettingsFilePath(const QString& dir);

// The document as text, UTF-8, one space of indentation per level and no declaration,
// replacing the file. False when the file cannot be opened or is not written whole.
bool WriteXmlFile(const QString& path, const QDomDocument& doc);

} // namespace hm
