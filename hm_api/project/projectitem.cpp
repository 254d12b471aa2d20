#include "hm_api/project/projectitem.h"

// Skeleton: filled in next.

namespace hm {

int ProjectItem::inputsCount() const { return 0; }
QList<ProjectItem::FileItem> ProjectItem::itemsByType(FileItem::FileType) const { return {}; }
bool ProjectItem::save(QDomDocument&, const ProjectItem&) { return false; }
bool ProjectItem::save(const QString&, const ProjectItem&) { return false; }
bool ProjectItem::load(const QString&, ProjectItem&, QString*) { return false; }
bool ProjectItem::load(QDomDocument&, ProjectItem&, QString*) { return false; }
bool ProjectItem::loadFileItem(QDomElement&, FileItem&, QString&) { return false; }
void ProjectItem::saveFileItem(QDomElement&, const FileItem&) {}

} // namespace hm
