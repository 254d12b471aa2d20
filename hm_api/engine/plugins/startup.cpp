/*
 * Brings the engine up and down. Init starts the framework and the utilities library, adds the
 * version line to log when one is given, registers the four processor calculators and then loads
 * the plug-ins. Finish stops the two libraries in the reverse order of their start.
 */
#include "hm_api/engine/plugins/startup.h"
#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/calculators/factory.h"
#include "hm_api/engine/plugins/pluginloader.h"

#include "vek_utils/protocol.h"
#include "vek_utils/utilinit.h"
#include "zvcore/core/runtime/startup.h"

namespace hm {

void Init(util::Protocol* log)
{
    zv::InitCore(true);
    util::Init();
    if (log != nullptr)
        log->addMessage(QStringLiteral("QUIL ") + VersionString());
    // These run before LoadPlugins, so the four calculators are already in the factory when any
    // plug-in's init runs.
    Factory::registerCalculator(CPUWholeImageCalculator::staticMetaObject, eCPU);
    Factory::registerCalculator(CPUCrossCalculator::staticMetaObject, eCPU);
    Factory::registerCalculator(CPURectangleCalculator::staticMetaObject, eCPU);
    Factory::registerCalculator(CPUEllipseCalculator::staticMetaObject, eCPU);
    LoadPlugins(log);
}

void Finish()
{
    util::Finish();
    zv::FinishCore();
}

void Version(int& major, int& minor, int& build, QString& /*text*/)
{
    major = 2;
    minor = 0;
    build = 39;
}

QString VersionString() { return QStringLiteral("2.0.39 (64bit)"); }

} // namespace hm
