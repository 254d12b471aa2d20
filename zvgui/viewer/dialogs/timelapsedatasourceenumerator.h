#pragma once
// What an application offers a timelapse form: the sources a timelapse may run on and, for
// each pipe, the item behind which the timelapse's action is branched.
#include "zvgui/zvgui_global.h"

#include <QList>

namespace zv {

class CxPipe;
class IxDataSource;
class IxPipeItem;

class ZVGUI_EXPORT IxTimelapseDataSourceEnumerator
{
public:
    virtual ~IxTimelapseDataSourceEnumerator() = default;

    // Each source is a named pipe item in a pipe.
    virtual QList<IxDataSource*> dataSources() = 0;
    // Null refuses the pipe.
    virtual IxPipeItem* branchItem(CxPipe* pipe) = 0;
};

} // namespace zv
