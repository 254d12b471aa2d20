#include "hm_api/project/project.h"

// Skeleton: filled in next.

namespace hm {

Project::Project(const QString& dir) : m_dir(dir) {}
Project::Project() = default;
Project::~Project() = default;
bool Project::addNewItem(const QString&, const ProjectItem&) { return false; }
void Project::addOrReplaceItem(const QString&, const ProjectItem&) {}
void Project::removeItem(const QString&) {}
ProjectItem* Project::item(const QString&) { return nullptr; }
bool Project::hasItem(const QString&) const { return false; }
bool Project::existsItem(const QString&) const { return false; }
bool Project::hasInputImage(const QString&) const { return false; }
QString Project::inputDirname() const { return m_dir; }
bool Project::isEmpty() const { return true; }
bool Project::exists() const { return false; }
bool Project::load(QString, QString*) { return false; }
bool Project::load(const QString&, QString, QString*) { return false; }
bool Project::save() { return false; }
bool Project::saveSettings(const QString&) { return false; }
bool Project::loadSettings(const QString&, QString*) { return false; }
bool Project::checkVersion(const QString&, int&, int&) { return false; }
bool Project::loadFromDom(QDomDocument&, bool, QString*) { return false; }
bool Project::saveToDom(QDomDocument&, bool) { return false; }
bool Project::loadInputFiles(QString&, QString) { return false; }
int Project::findInputIndex(const QString&) const { return -1; }
int Project::findItemIndex(const QString&) const { return -1; }

} // namespace hm
