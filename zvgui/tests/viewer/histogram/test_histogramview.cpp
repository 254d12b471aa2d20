/*
 * Tests CxHistogramView in two ways. The first test checks that the view keeps its own copies of
 * the histogram and painter options, and how null arguments and reset() behave. The second test
 * checks that every change paints the view synchronously. It uses CountingView, a subclass that
 * counts paintEvent calls, and compares the count before and after each change without processing
 * events in between. A queued update would leave the count unchanged, so only an immediate repaint
 * passes.
 */
#include "zvgui/viewer/histogram/histogramview.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>

namespace {

using zv::CxHistogramPainter;
using zv::CxHistogramView;
using zv::CxImageHistogram;

// Counts its paintings, to tell an immediate repaint from a deferred update.
class CountingView : public CxHistogramView
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        CxHistogramView::paintEvent(event);
    }
};

TEST(HistogramView, KeepsItsOwnCopies)
{
    CxHistogramView view;
    ASSERT_NE(view.histogram(), nullptr);
    // A fresh view already holds an empty histogram object rather than a null pointer, so
    // histogram() can be dereferenced right away.
    EXPECT_EQ(view.histogram()->planes, 0);

    CxImageHistogram source;
    // Each plane holds levels + extra counters, here 8 + 3 = 11. The fill makes plane 0 read 1..11
    // and plane 1 read 11..21.
    source.init(2, 8, 3);
    for (int p = 0; p < 2; ++p)
        for (int v = 0; v < 11; ++v)
            source.data[p][v] = std::uint32_t(10 * p + v + 1);
    CxHistogramPainter::Options options;
    options.setup(zv::eHistogramRGB, 8, true);
    view.setHistogram(&source, &options);

    // Sizes and the counters of the values are copied, the extra counters start at 0.
    const CxImageHistogram* own = view.histogram();
    ASSERT_NE(own, &source);
    ASSERT_EQ(own->planes, 2);
    ASSERT_EQ(own->levels, 8);
    EXPECT_EQ(own->extra, 3);
    for (int p = 0; p < 2; ++p) {
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(own->data[p][v], std::uint32_t(10 * p + v + 1));
        // The source held 9..11 and 19..21 in these extra slots, so reading 0 here shows that only
        // the level counters are copied.
        for (int v = 8; v < 11; ++v)
            EXPECT_EQ(own->data[p][v], 0u);
    }
    // Changing the source after the call leaves the view's copy at 1, which shows the data was
    // copied deeply and is not shared.
    source.data[0][0] = 999;
    EXPECT_EQ(own->data[0][0], 1u);
    EXPECT_EQ(view.painterOptions()->colorMode, zv::eHistogramRGB);
    EXPECT_EQ(view.painterOptions()->channels.size(), 3);
    EXPECT_TRUE(view.painterOptions()->logarithmic);

    // The one-argument form keeps the options; null empties the histogram.
    source.init(1, 4, 0);
    view.setHistogram(&source);
    EXPECT_EQ(view.histogram()->planes, 1);
    EXPECT_EQ(view.painterOptions()->colorMode, zv::eHistogramRGB);
    view.setHistogram(nullptr);
    EXPECT_EQ(view.histogram()->planes, 0);
    EXPECT_EQ(view.painterOptions()->colorMode, zv::eHistogramRGB);

    // Null options are the defaults.
    view.setHistogram(&source, nullptr);
    EXPECT_EQ(view.painterOptions()->colorMode, zv::eHistogramNone);
    view.setPainterOptions(&options);
    EXPECT_EQ(view.painterOptions()->channels.size(), 3);
    view.setPainterOptions(nullptr);
    EXPECT_TRUE(view.painterOptions()->channels.isEmpty());

    view.setHistogram(&source, &options);
    // reset() clears both the histogram and the options in one call.
    view.reset();
    EXPECT_EQ(view.histogram()->planes, 0);
    EXPECT_EQ(view.painterOptions()->colorMode, zv::eHistogramNone);
}

TEST(HistogramView, EveryChangeRepaintsAtOnce)
{
    CountingView view;
    view.resize(300, 200);
    view.show();
    // Lets the paint caused by show() happen first, so it is not counted against the first change.
    QApplication::processEvents();
    CxImageHistogram histogram;
    histogram.init(1, 16, 0);
    CxHistogramPainter::Options options;
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"histogram", [&] { view.setHistogram(&histogram); }},
        {"histogram and options", [&] { view.setHistogram(&histogram, &options); }},
        {"options", [&] { view.setPainterOptions(&options); }},
        {"reset", [&] { view.reset(); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // No events are processed between these reads. Exactly one extra paint therefore means the
        // change painted synchronously, not through a deferred update().
        const int before = view.paints;
        c.change();
        EXPECT_EQ(view.paints, before + 1);
    }
}

} // namespace
