#pragma once

// Paths and files shared by the project, its configuration records and the batch run.

#include <QString>

class QDomDocument;

namespace hm {

// The folder text ready for a name to be appended: '/' is added unless the text is empty or
// ends with one. A backslash is an ordinary name character, also at the end: "a\" is a folder
// of its own beside "a".
QString WithSeparator(const QString& dir);

// True when a file may be written at path: nothing is there yet, or a regular file. The
// writers open by path, so a symbolic link of any kind, a pipe, a device or a folder in the
// file's place refuses the file instead of being written through.
bool IsFreeOrRegularFile(const QString& path);

// "hmsettings.xml" of a configuration's folder.
QString SettingsFilePath(const QString& dir);

// The document as text, UTF-8, one space of indentation per level and no declaration,
// replacing the file only once the new text is written whole: a failed write keeps the old
// file. False when anything but a regular file takes the file's place (a link is refused,
// link and target kept), when no temporary file can be made beside it, or when the text is
// not written whole; reason, when given, then receives why.
bool WriteXmlFile(const QString& path, const QDomDocument& doc, QString* reason = nullptr);

} // namespace hm
