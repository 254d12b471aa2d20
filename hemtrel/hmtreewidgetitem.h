#pragma once

// A row of the main dialog's configuration tree: one configuration of the open project,
// named by its key (the output sub-folder name). The row looks the configuration up by its key
// whenever it is used: the project's list moves its entries when configurations are added,
// replaced or removed.

#include <QString>
#include <QTreeWidgetItem>

namespace hm {

class Project;
class ProjectItem;

namespace gui {

class HMTreeWidgetItem : public QTreeWidgetItem
{
public:
    // The project outlives the row: every change of project clears the tree first.
    HMTreeWidgetItem(Project* project, const QString& key);
    ~HMTreeWidgetItem() override;

    const QString& key() const { return m_key; }
    // The configuration stored under the key; null when the project no longer holds it.
    ProjectItem* item() const;
    // 2 when the configuration records processed input files, else 0.
    int state() const;
    // The texts and the state icon from the configuration.
    void refresh();

private:
    Project* m_project;
    QString m_key;
};

} // namespace gui
} // namespace hm
