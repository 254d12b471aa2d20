/*
 * Tests the calculator factory's process-wide registry: classes are registered by their Qt
 * meta-object for a computing device, listed with their display names, and constructed for given
 * settings, calculation parameters and image format. Test classes derive from one counting fake
 * whose constructor and destructor update two global counters. Tests read these counters before
 * and after each factory call, so they can see which instances the factory created, and which it
 * deleted again after a refusal. The fake also records the control parameters it received, which
 * shows what the factory passed on.
 */
#include "hm_api/engine/calculators/factory.h"
#include "hm_api/tests/engine/idlecalculator.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <memory>

// The registry is process-wide: every test registers what it needs (registering a class
// again under its own keys changes nothing) under calculation types of its own, far from the
// engine's 0 to 3, so that tests do not depend on their order.
namespace factorytest {

// Two classes share this type on different devices, so device choice and fallback can be observed
// for one request.
const hm::CalculationType kCrossType = hm::CalculationType(101);
const hm::CalculationType kPlainType = hm::CalculationType(102);
const hm::CalculationType kPickyType = hm::CalculationType(103);
const hm::CalculationType kReplacedType = hm::CalculationType(104);
const hm::CalculationType kNoConstructorType = hm::CalculationType(105);

// Tests compare these counters only with snapshots taken inside the test, because the registry and
// earlier tests leave their own counts behind.
int g_live = 0; // test objects alive
int g_made = 0; // test objects ever made

// A calculator that computes nothing; what it accepts is set by the classes below.
class Fake : public hmtest::IdleCalculator
{
public:
    // The default maximum width of 1 << 30 accepts any realistic image; a test passes (1 << 30) +
    // 1 to reach the refusal.
    Fake(hm::CalculationType type, int maxWidth = 1 << 30) : type(type), maxWidth(maxWidth)
    {
        ++g_live;
        ++g_made;
        // Only these two entropy types are accepted, so a request for ePDG_RGB is refused by every
        // fake.
        types = {hm::ePIG_RGB, hm::ePIG_Gray};
    }
    ~Fake() override { --g_live; }

    hm::ComputingDevice computingDevice() const override { return hm::eCPU; }
    hm::CalculationType calculationType() const override { return type; }
    bool outputRect(const zv::SxImageInfo&, QRect&) const override { return false; }
    // Stores the map and marks the object initialised, so a test can tell through isInitialized()
    // whether the factory called this and with what.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override
    {
        received = ctrParams;
        initialised = true;
        return true;
    }
    bool isInitialized() const override { return initialised; }
    const QSet<hm::EntropyType>& supportedEntropyTypes() const override { return types; }
    // Width is the only format property checked: GpuCross, with a limit of 100, accepts a width of
    // 100 and refuses 101.
    bool acceptsImageFormat(const zv::SxImageInfo& info) const override
    {
        return info.width <= maxWidth;
    }

    QMap<QString, QVariant> received;
    bool initialised = false;

protected:
    // Returned by calculationType(); every subclass passes one of the test types above.
    hm::CalculationType type;
    int maxWidth;
    QSet<hm::EntropyType> types;
};

// Registered for the CPU under kCrossType; its CustomName class info is the display name that
// availableCalculators reports.
class CpuCross : public Fake
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Test Cross")
public:
    // The constructor is Q_INVOKABLE so the factory can create the class through its meta-object
    // alone.
    Q_INVOKABLE CpuCross() : Fake(kCrossType) {}
};

// Too small a device for wide images.
class GpuCross : public Fake
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Test GPU Cross")
public:
    Q_INVOKABLE GpuCross() : Fake(kCrossType, 100) {}
};

// No display name; Shannon only.
class Unnamed : public Fake
{
    Q_OBJECT
public:
    // Unnamed is the only class registered under kPlainType, so a Renyi request for this type has
    // no calculator to fall back on.
    Q_INVOKABLE Unnamed() : Fake(kPlainType) { formulas = {hm::eShannon}; }
};

// Needs both half sizes.
class Picky : public Fake
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Test Rectangle")
public:
    Q_INVOKABLE Picky() : Fake(kPickyType) {}
    // Accepts the map only when it holds both "hw" and "hh". It still stores whatever arrived, so
    // a test can tell a refused map from one that never reached the object.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override
    {
        received = ctrParams;
        initialised = ctrParams.contains("hw") && ctrParams.contains("hh");
        return initialised;
    }
};

class Earlier : public Fake
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Earlier")
public:
    Q_INVOKABLE Earlier() : Fake(kReplacedType) {}
};

class Later : public Fake
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Later")
public:
    Q_INVOKABLE Later() : Fake(kReplacedType) {}
};

class NoConstructor : public Fake
{
    Q_OBJECT
public:
    // The constructor is not Q_INVOKABLE, so the meta-object cannot construct the class;
    // registering it creates no object and adds nothing.
    NoConstructor() : Fake(kNoConstructorType) {}
};

// A QObject that is no calculator; registering it constructs one probe, which is deleted and never
// listed.
class NotACalculator : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE NotACalculator()
    {
        ++g_live;
        ++g_made;
    }
    ~NotACalculator() override { --g_live; }
};

// Sums the sizes of the containers two levels down in the factory's registry, so a test can check
// that a registration added no entry.
int RegisteredCount()
{
    int n = 0;
    for (const auto& byProb : hm::Factory::_calculators2)
        for (const auto& byType : byProb)
            n += byType.size();
    return n;
}

// probType keeps its default; in these tests that default finds classes listed under eHistogram.
// Only one test sets it explicitly, to a value where nothing is registered.
hm::CalculatorSettings Settings(hm::CalculationType type, QMap<QString, QVariant> ctr = {})
{
    hm::CalculatorSettings s;
    s.calcType = type;
    s.ctrParams = ctr;
    return s;
}

// Only the width matters to the fakes; height 4 and one channel are fixed.
zv::SxImageInfo Format(int width) { return quiltest::ImageInfo(width, 4).channels(1); }

// Both classes share kCrossType, and the map of names is keyed by device. A width of 100 fits both
// devices and yields the GPU class. A width of 101 is refused by the GPU class, so the factory
// falls back to the CPU class.
TEST(Factory, PrefersTheGpuAndFallsBackWhenItRefusesTheFormat)
{
    hm::Factory::registerCalculator(CpuCross::staticMetaObject, hm::eCPU);
    hm::Factory::registerCalculator(GpuCross::staticMetaObject, hm::eCUDA);
    const QMap<hm::ComputingDevice, QString> names =
        hm::Factory::availableCalculators(kCrossType, hm::eHistogram);
    EXPECT_EQ(names, (QMap<hm::ComputingDevice, QString>{{hm::eCPU, "Test Cross"},
                                                         {hm::eCUDA, "Test GPU Cross"}}));

    hm::CalculationParams params;
    params.entType = hm::ePIG_Gray;
    params.formula = hm::eRenyi;
    params.formulaParams.insert("alpha", 0.5);
    const QMap<QString, QVariant> ctr{{"x", 1}};

    // Snapshot of live objects, so the checks below count only instances made by these two
    // requests.
    const int live = g_live;
    std::unique_ptr<hm::Calculator> small(
        hm::Factory::calculatorInstance(Settings(kCrossType, ctr), params, Format(100)));
    ASSERT_NE(small, nullptr);
    EXPECT_NE(qobject_cast<GpuCross*>(small.get()), nullptr);
    EXPECT_EQ(g_live, live + 1);

    const int made = g_made;
    std::unique_ptr<hm::Calculator> wide(
        hm::Factory::calculatorInstance(Settings(kCrossType, ctr), params, Format(101)));
    ASSERT_NE(wide, nullptr);
    EXPECT_NE(qobject_cast<CpuCross*>(wide.get()), nullptr);
    // The refused GPU instance was made and deleted again.
    EXPECT_EQ(g_made, made + 2);
    // Two instances stay alive, small and wide; the refused GPU instance was deleted.
    EXPECT_EQ(g_live, live + 2);

    // The chosen instance carries the settings' control parameters and the parameters.
    const Fake* fake = static_cast<const Fake*>(wide.get());
    // The factory forwarded the settings' control map to setControlParams of the instance it
    // returned.
    EXPECT_EQ(fake->received, ctr);
    EXPECT_TRUE(wide->isInitialized());
    // The CalculationParams given to calculatorInstance come back unchanged from the returned
    // calculator.
    const hm::CalculationParams taken = wide->calculationParams();
    EXPECT_EQ(taken.entType, hm::ePIG_Gray);
    EXPECT_EQ(taken.formula, hm::eRenyi);
    EXPECT_EQ(taken.formulaParams, params.formulaParams);
}

// Each refusal is checked separately. The first is a formula outside Unnamed's set, then an
// entropy type outside every fake's set, then a width above the default limit. The live count at
// the end shows that no refused instance is left alive.
TEST(Factory, RefusedEntropyTypeFormulaOrFormatGiveNull)
{
    hm::Factory::registerCalculator(Unnamed::staticMetaObject, hm::eCPU);
    hm::Factory::registerCalculator(CpuCross::staticMetaObject, hm::eCPU);
    hm::Factory::registerCalculator(GpuCross::staticMetaObject, hm::eCUDA);
    // Only a processor class for this type: the GPU is skipped.
    EXPECT_EQ(hm::Factory::availableCalculators(kPlainType, hm::eHistogram).keys(),
              QList<hm::ComputingDevice>{hm::eCPU});

    // A default-constructed CalculationParams is the request Unnamed accepts, which the first
    // instance request below confirms.
    hm::CalculationParams shannon;
    hm::CalculationParams renyi;
    renyi.formula = hm::eRenyi;
    hm::CalculationParams pdg;
    pdg.entType = hm::ePDG_RGB;

    const int live = g_live;
    std::unique_ptr<hm::Calculator> fits(
        hm::Factory::calculatorInstance(Settings(kPlainType), shannon, Format(8)));
    ASSERT_NE(fits, nullptr);
    EXPECT_NE(qobject_cast<Unnamed*>(fits.get()), nullptr);
    fits.reset();

    // Renyi is refused by Unnamed, and kPlainType has no other class to try.
    EXPECT_EQ(hm::Factory::calculatorInstance(Settings(kPlainType), renyi, Format(8)), nullptr);
    EXPECT_EQ(hm::Factory::calculatorInstance(Settings(kPlainType), pdg, Format(8)), nullptr);
    // Both devices refuse the entropy type.
    EXPECT_EQ(hm::Factory::calculatorInstance(Settings(kCrossType), pdg, Format(8)), nullptr);
    // A width of (1 << 30) + 1 is one above Fake's default maxWidth, so Unnamed refuses the
    // format.
    EXPECT_EQ(hm::Factory::calculatorInstance(Settings(kPlainType), shannon, Format((1 << 30) + 1)),
              nullptr);
    EXPECT_EQ(g_live, live);
}

// Without a CustomName class info, the listed name is the meta-object's fully qualified class
// name.
TEST(Factory, AClassWithoutDisplayNameIsNamedByItsClass)
{
    hm::Factory::registerCalculator(Unnamed::staticMetaObject, hm::eCPU);
    EXPECT_EQ(hm::Factory::availableCalculators(kPlainType, hm::eHistogram).value(hm::eCPU),
              QStringLiteral("factorytest::Unnamed"));
}

// Both classes register for the CPU under the same type; the second replaces the first in the
// listing and for construction. The overload that takes a device picks by device alone, without
// parameters or format.
TEST(Factory, ALaterRegistrationReplacesTheEarlier)
{
    hm::Factory::registerCalculator(Earlier::staticMetaObject, hm::eCPU);
    hm::Factory::registerCalculator(Later::staticMetaObject, hm::eCPU);
    EXPECT_EQ(hm::Factory::availableCalculators(kReplacedType, hm::eHistogram),
              (QMap<hm::ComputingDevice, QString>{{hm::eCPU, "Later"}}));
    std::unique_ptr<hm::Calculator> c(
        hm::Factory::calculatorInstance(hm::eCPU, Settings(kReplacedType)));
    EXPECT_NE(qobject_cast<Later*>(c.get()), nullptr);
}

// Registering NotACalculator constructs one probe, so g_made rises by one while g_live stays the
// same. Registering NoConstructor constructs nothing at all. The registry count is unchanged after
// both.
TEST(Factory, UnusableClassesAreIgnored)
{
    const int count = RegisteredCount();
    const int live = g_live;
    const int made = g_made;
    hm::Factory::registerCalculator(NotACalculator::staticMetaObject, hm::eCPU);
    EXPECT_EQ(g_made, made + 1);
    EXPECT_EQ(g_live, live); // the probe was deleted
    hm::Factory::registerCalculator(NoConstructor::staticMetaObject, hm::eCPU);
    EXPECT_EQ(g_made, made + 1);
    EXPECT_EQ(RegisteredCount(), count);
    EXPECT_TRUE(hm::Factory::availableCalculators(kNoConstructorType, hm::eHistogram).isEmpty());
}

TEST(Factory, MissingKeysGiveNothing)
{
    hm::Factory::registerCalculator(CpuCross::staticMetaObject, hm::eCPU);
    // An unknown calculation type and an unknown probability type both list nothing, even though
    // CpuCross is registered.
    EXPECT_TRUE(
        hm::Factory::availableCalculators(hm::CalculationType(999), hm::eHistogram).isEmpty());
    EXPECT_TRUE(hm::Factory::availableCalculators(kCrossType, hm::ProbabilityType(5)).isEmpty());

    // Each of these lookups misses one key: the device, the probability type or the calculation
    // type. Each returns nullptr instead of another calculator.
    EXPECT_EQ(hm::Factory::calculatorInstance(hm::ComputingDevice(7), Settings(kCrossType)),
              nullptr);
    hm::CalculatorSettings otherProbability = Settings(kCrossType);
    otherProbability.probType = hm::ProbabilityType(5);
    EXPECT_EQ(hm::Factory::calculatorInstance(hm::eCPU, otherProbability), nullptr);
    EXPECT_EQ(hm::Factory::calculatorInstance(hm::eCPU, Settings(hm::CalculationType(999))),
              nullptr);
    EXPECT_EQ(hm::Factory::calculatorInstance(Settings(hm::CalculationType(999)),
                                              hm::CalculationParams(), Format(8)),
              nullptr);
}

// When setControlParams returns false, the factory still returns the instance, which stays
// uninitialised.
TEST(Factory, RefusedControlParametersStillGiveACalculator)
{
    hm::Factory::registerCalculator(Picky::staticMetaObject, hm::eCPU);

    std::unique_ptr<hm::Calculator> missing(
        hm::Factory::calculatorInstance(hm::eCPU, Settings(kPickyType, {{"hh", 2}})));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->isInitialized());
    EXPECT_EQ(static_cast<Fake*>(missing.get())->received, (QMap<QString, QVariant>{{"hh", 2}}));

    // The format overload passes the settings' empty control map, which Picky refuses, so the
    // instance is returned uninitialised.
    std::unique_ptr<hm::Calculator> task(
        hm::Factory::calculatorInstance(Settings(kPickyType), hm::CalculationParams(), Format(8)));
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(task->isInitialized());

    std::unique_ptr<hm::Calculator> complete(
        hm::Factory::calculatorInstance(hm::eCPU, Settings(kPickyType, {{"hh", 2}, {"hw", 3}})));
    ASSERT_NE(complete, nullptr);
    EXPECT_TRUE(complete->isInitialized());
}

} // namespace factorytest

#include "test_factory.moc"
