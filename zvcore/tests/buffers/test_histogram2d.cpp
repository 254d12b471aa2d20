/*
 * Tests a dense histogram, a sparse matrix, a sparse 2-D histogram and a sparse row of int counts.
 * The dense histogram is a planes × levels × levels array of ints that init sizes and zeroes. The
 * sparse types store individual cells and answer out-of-range calls with false or 0, sometimes
 * logging an error line that LogCapture records. Sparse planes are read back through Cells as
 * ordered lists, covering adding, subtracting, summing and copying whole histograms or single
 * planes.
 */
#include "logcapture.h"

#include "zvcore/buffers/histogram2d.h"
#include "zvcore/buffers/histogramsparse2d.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>

using namespace zv;

namespace {

using Cell = std::tuple<int, int, int>; // row, column, value

// Flattens one plane into (row, column, value) tuples in the order items returns them. The
// expectations below rely on that order being row first, then column.
std::vector<Cell> Cells(const CxImageHistogramSparse2D& h, int plane)
{
    QList<CxImageHistogramSparse2D::Item> items;
    h.items(plane, items);
    std::vector<Cell> out;
    for (const auto& it : items)
        out.emplace_back(it.row, it.col, it.value);
    return out;
}

} // namespace

// init(planes, levels) builds an array addressed as h[plane][row][column], all zero. Repeating the
// same sizes zeroes it in place and keeps every pointer, as the checks on data() and h[2][255]
// show. A new level count gives a fresh zeroed array.
TEST(DenseHistogram2D, InitZeroesAndReusesSameSizes)
{
    CxImageHistogram2D h;
    EXPECT_EQ(h.data(), nullptr);
    h.init(3, 256);
    ASSERT_EQ(h.planes(), 3);
    ASSERT_EQ(h.levels(), 256);
    int*** first = h.data();
    int* firstRow = h[2][255];
    h[2][255][255] = 7;
    h[0][0][1] = 3;

    h.init(3, 256); // same sizes: only zeroed, memory reused
    EXPECT_EQ(h.data(), first);
    EXPECT_EQ(h[2][255], firstRow);
    EXPECT_EQ(h[2][255][255], 0);
    EXPECT_EQ(h[0][0][1], 0);

    h.init(3, 512);
    EXPECT_EQ(h.levels(), 512);
    EXPECT_EQ(h[1][511][511], 0);
    h[1][511][511] = 1;

    // Plane indexes outside [0, planes) give nullptr instead of a row table.
    EXPECT_EQ(h[3], nullptr);
    EXPECT_EQ(h[-1], nullptr);
    h.reset(5); // out of range: nothing
    EXPECT_EQ(h[1][511][511], 1);
    h.reset(1);
    EXPECT_EQ(h[1][511][511], 0);

    // finish frees the array and zeroes both counts, and a second finish is accepted. Afterwards,
    // init with zero planes or zero levels leaves the histogram empty, with data() null and
    // planes() 0.
    h.finish();
    EXPECT_EQ(h.data(), nullptr);
    EXPECT_EQ(h.planes(), 0);
    EXPECT_EQ(h.levels(), 0);
    h.finish();
    h.init(0, 256);
    EXPECT_EQ(h.data(), nullptr);
    h.init(2, 0);
    EXPECT_EQ(h.planes(), 0);
}

// init needs nonzero sizes, set refuses row 3 of 3, and value returns 0 for an absent cell. inc
// checks only the row, so column 17 of 4 is stored. The log holds three lines in all, one failed
// init and two range errors, so not every out-of-range call above writes one.
TEST(SparseMatrix, RangeChecksAndErrorLines)
{
    TSparseMatrix<int> m;
    quiltest::LogCapture log;
    EXPECT_FALSE(m.init(0, 5));
    EXPECT_TRUE(m.init(3, 4));
    EXPECT_TRUE(m.set(2, 3, 9));
    EXPECT_FALSE(m.set(3, 0, 1));
    EXPECT_EQ(m.value(2, 3), 9);
    EXPECT_EQ(m.value(0, 4), 0);
    EXPECT_FALSE(m.contains(-1, 0));
    m.inc(5, 0);  // out of range rows are ignored
    m.inc(0, 17); // the column is the caller's business
    EXPECT_TRUE(m.contains(0, 17));
    const QStringList expected = {
        "ERROR | \"Failed to initialize the sparse matrix. Invalid dimensions passed.\"",
        "ERROR | \"The column or row index is out out the matrix range.\"",
        "ERROR | \"The column or row index is out out the matrix range.\"",
    };
    EXPECT_EQ(log.lines(), expected);

    // Copies are deep.
    TSparseMatrix<int> copy = m;
    copy.set(2, 3, 1);
    EXPECT_EQ(m.value(2, 3), 9);
    // cols lists each stored column once in rising order, including 17, which lies past the column
    // count. items filters by the column range, so only (2, 3) comes back.
    QList<int> cols;
    m.cols(cols);
    EXPECT_EQ(cols, (QList<int>{3, 17}));
    // items stays within the column range.
    QList<TSparseMatrix<int>::Item> items;
    m.items(items);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].row, 2);
}

TEST(SparseHistogram2D, IncDecContainsValue)
{
    // Three planes over 256 levels. inc takes plane, row and column and refuses row 256, column -1
    // and plane 3.
    CxImageHistogramSparse2D h(3, 256);
    EXPECT_TRUE(h.inc(0, 5, 7));
    EXPECT_EQ(h.value(0, 5, 7), 1);
    EXPECT_TRUE(h.contains(0, 5, 7));
    EXPECT_FALSE(h.inc(0, 256, 0));
    EXPECT_FALSE(h.inc(0, 0, -1));
    EXPECT_FALSE(h.inc(3, 0, 0));

    // dec on an absent cell succeeds without creating it. A present cell counts down to 0 and
    // stays present: (1, 4, 4) set to 1 and decremented twice ends at 0, not -1.
    EXPECT_TRUE(h.dec(0, 1, 1)); // missing: stays missing
    EXPECT_FALSE(h.contains(0, 1, 1));
    h.set(1, 4, 4, 1);
    EXPECT_TRUE(h.dec(1, 4, 4));
    EXPECT_TRUE(h.dec(1, 4, 4));
    EXPECT_EQ(h.value(1, 4, 4), 0);
    EXPECT_TRUE(h.contains(1, 4, 4));
    EXPECT_FALSE(h.dec(1, 256, 4));
    EXPECT_FALSE(h.dec(4, 1, 1));

    // value logs a row past the level range but not a plane past the plane count; both calls
    // return 0.
    quiltest::LogCapture log;
    EXPECT_EQ(h.value(0, 300, 0), 0);
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(h.value(7, 0, 0), 0); // plane out of range: no log
    EXPECT_FALSE(h.contains(7, 0, 0));
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(SparseHistogram2D, ItemsRowsAndColsInOrder)
{
    CxImageHistogramSparse2D h(1, 16);
    // Six incs on one plane of 16 levels, (0, 4) twice, so that cell counts 2. The later set of 0
    // at (2, 9) is kept as a cell of its own. Items come sorted by row, then column.
    for (auto [r, c] : {std::pair{3, 9}, {0, 4}, {3, 2}, {0, 4}, {7, 0}, {3, 15}})
        h.inc(0, r, c);
    h.set(0, 2, 9, 0);
    EXPECT_EQ(Cells(h, 0), (std::vector<Cell>{
                               {0, 4, 2}, {2, 9, 0}, {3, 2, 1}, {3, 9, 1}, {3, 15, 1}, {7, 0, 1}}));
    // rows replaces the list's contents, so the 99 disappears, while on plane 1, which does not
    // exist, the list is left as it was. cols merges the columns of all rows once each, so 9 from
    // rows 2 and 3 appears once.
    QList<int> rows = {99};
    h.rows(0, rows);
    EXPECT_EQ(rows, (QList<int>{0, 2, 3, 7}));
    QList<int> cols;
    h.cols(0, cols);
    EXPECT_EQ(cols, (QList<int>{0, 2, 4, 9, 15}));
    QList<int> untouched = {5};
    h.rows(1, untouched);
    EXPECT_EQ(untouched, (QList<int>{5}));
}

// incBy creates a cell at every pairing of the other's rows and columns and adds the other's value
// where it has one. With (0, 1)=2 and (3, 4)=5, rows {0, 3} × columns {1, 4} give four cells, with
// (0, 4) and (3, 1) at 0. A second pass doubles 2 and 5 to 4 and 10.
TEST(SparseHistogram2D, IncByWalksRowsTimesColumns)
{
    CxImageHistogramSparse2D other(1, 8);
    other.set(0, 0, 1, 2);
    other.set(0, 3, 4, 5);
    CxImageHistogramSparse2D h(1, 8);
    ASSERT_TRUE(h.incBy(other));
    EXPECT_EQ(Cells(h, 0), (std::vector<Cell>{{0, 1, 2}, {0, 4, 0}, {3, 1, 0}, {3, 4, 5}}));
    ASSERT_TRUE(h.incBy(0, other, 0));
    EXPECT_EQ(Cells(h, 0), (std::vector<Cell>{{0, 1, 4}, {0, 4, 0}, {3, 1, 0}, {3, 4, 10}}));

    // Different level counts, different plane counts or a plane index past either histogram make
    // incBy fail. Two default histograms succeed.
    CxImageHistogramSparse2D otherLevels(1, 9);
    CxImageHistogramSparse2D twoPlanes(2, 8);
    EXPECT_FALSE(h.incBy(otherLevels));
    EXPECT_FALSE(h.incBy(twoPlanes));
    EXPECT_FALSE(h.incBy(1, other, 0));
    EXPECT_FALSE(h.incBy(0, other, 1));
    CxImageHistogramSparse2D empty;
    EXPECT_TRUE(empty.incBy(CxImageHistogramSparse2D()));
}

// decBy walks the same rows × columns pairs and clamps at zero. (2, 2) holds 1 and loses 3, ending
// at 0, while (5, 5) goes 4 − 1 = 3, then 2 after the one-plane form.
TEST(SparseHistogram2D, DecByNeverGoesBelowZero)
{
    CxImageHistogramSparse2D h(1, 8);
    h.set(0, 2, 2, 1);
    h.set(0, 5, 5, 4);
    CxImageHistogramSparse2D other(1, 8);
    other.set(0, 2, 2, 3);
    other.set(0, 5, 5, 1);
    ASSERT_TRUE(h.decBy(other));
    EXPECT_EQ(Cells(h, 0), (std::vector<Cell>{{2, 2, 0}, {2, 5, 0}, {5, 2, 0}, {5, 5, 3}}));
    ASSERT_TRUE(h.decBy(0, other, 0));
    EXPECT_EQ(h.value(0, 5, 5), 2);
    EXPECT_FALSE(h.decBy(CxImageHistogramSparse2D(1, 4)));
}

// Unlike incBy, sum keeps only cells present in either input: plane 1 gets (2, 2) and (6, 7) but
// no (2, 7) or (6, 2). Plane 0 adds 3 and 4 at (1, 1) into 7.
TEST(SparseHistogram2D, SetFromAndSum)
{
    CxImageHistogramSparse2D a(2, 8), b(2, 8);
    a.set(0, 1, 1, 3);
    a.set(1, 2, 2, 1);
    b.set(0, 1, 1, 4);
    b.set(1, 6, 7, 2);

    CxImageHistogramSparse2D out(2, 8);
    ASSERT_TRUE(CxImageHistogramSparse2D::sum(a, b, out));
    EXPECT_EQ(Cells(out, 0), (std::vector<Cell>{{1, 1, 7}}));
    EXPECT_EQ(Cells(out, 1), (std::vector<Cell>{{2, 2, 1}, {6, 7, 2}}));
    EXPECT_EQ(Cells(a, 1), (std::vector<Cell>{{2, 2, 1}})); // a is not shared with out

    CxImageHistogramSparse2D wrong(2, 9);
    wrong.set(0, 0, 0, 5);
    // A level mismatch refuses the sum and leaves the output's existing (0, 0)=5 as it was.
    EXPECT_FALSE(CxImageHistogramSparse2D::sum(a, b, wrong));
    EXPECT_EQ(Cells(wrong, 0), (std::vector<Cell>{{0, 0, 5}}));

    CxImageHistogramSparse2D one(2, 8);
    // With a plane index, only that plane is summed and plane 0 stays empty. The six-argument form
    // adds plane 0 of a, (1, 1)=3, to plane 1 of b, (6, 7)=2, into plane 0. Plane 2 of a does not
    // exist, so that sum fails.
    ASSERT_TRUE(CxImageHistogramSparse2D::sum(a, b, one, 1));
    EXPECT_EQ(Cells(one, 1), (std::vector<Cell>{{2, 2, 1}, {6, 7, 2}}));
    EXPECT_TRUE(Cells(one, 0).empty());
    ASSERT_TRUE(CxImageHistogramSparse2D::sum(a, 0, b, 1, one, 0));
    EXPECT_EQ(Cells(one, 0), (std::vector<Cell>{{1, 1, 3}, {6, 7, 2}}));
    EXPECT_FALSE(CxImageHistogramSparse2D::sum(a, 2, b, 0, one, 0));

    CxImageHistogramSparse2D copy(2, 8);
    // setFrom replaces rather than merges: after copying all of a, plane 1 holds only a's (2,
    // 2)=1, not the (1, 1)=3 copied into it before. Plane or level mismatches fail.
    ASSERT_TRUE(copy.setFrom(1, a, 0));
    EXPECT_EQ(Cells(copy, 1), (std::vector<Cell>{{1, 1, 3}}));
    ASSERT_TRUE(copy.setFrom(a));
    EXPECT_EQ(Cells(copy, 1), (std::vector<Cell>{{2, 2, 1}}));
    EXPECT_FALSE(copy.setFrom(CxImageHistogramSparse2D(3, 8)));
    EXPECT_FALSE(copy.setFrom(0, CxImageHistogramSparse2D(2, 4), 0));
}

TEST(SparseHistogram2D, ValueSemantics)
{
    // Copies and assignments are independent, so b's extra inc leaves a at 1, and the moved-to c
    // keeps b's 2.
    CxImageHistogramSparse2D a(1, 4);
    a.inc(0, 1, 2);
    CxImageHistogramSparse2D b = a;
    b.inc(0, 1, 2);
    EXPECT_EQ(a.value(0, 1, 2), 1);
    EXPECT_EQ(b.value(0, 1, 2), 2);
    CxImageHistogramSparse2D c = std::move(b);
    EXPECT_EQ(c.value(0, 1, 2), 2);
    a = c;
    EXPECT_EQ(a.value(0, 1, 2), 2);
}

TEST(SparseHistogram2D, InitChecksAndEmptyLevels)
{
    // Negative sizes make init fail and keep the old cells. Zero levels is accepted with two log
    // lines, leaving two planes on which every inc is out of range, and zero planes is accepted
    // too. The constructor with 0 planes still keeps 4 levels, while finish drops the levels to 0.
    CxImageHistogramSparse2D h(2, 4);
    h.inc(0, 1, 1);
    EXPECT_FALSE(h.init(2, -1));
    EXPECT_EQ(h.value(0, 1, 1), 1);
    EXPECT_FALSE(h.init(-1, 4));

    quiltest::LogCapture log;
    EXPECT_TRUE(h.init(2, 0));
    EXPECT_EQ(h.planes(), 2);
    EXPECT_EQ(h.levels(), 0);
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_FALSE(h.inc(0, 0, 0));
    EXPECT_TRUE(h.init(0, 4));
    EXPECT_EQ(h.planes(), 0);
    h.finish();
    EXPECT_EQ(h.levels(), 0);

    CxImageHistogramSparse2D none(0, 4);
    EXPECT_EQ(none.planes(), 0);
    EXPECT_EQ(none.levels(), 4);
}

TEST(SparseRow, KeepsEveryColumnThroughGrowthIncludingTheReservedKey)
{
    TSparseRow<int> row;
    EXPECT_EQ(row.find(3), nullptr);
    // Columns spread over the whole int range, each raised as often as its index says.
    std::vector<int> cols;
    // 5000 distinct columns: negative multiples of 104729 for even i, starting at 0, and positive
    // multiples of 7919 for odd i. The largest magnitude, 4998 × 104729, fits an int. Column i is
    // raised i % 3 + 1 times through operator[], so INT_MIN (i = 5000) ends at 3 and INT_MAX (i =
    // 5001) at 1.
    for (int i = 0; i < 5000; ++i)
        cols.push_back(i % 2 ? i * 7919 : -i * 104729);
    cols.push_back(INT_MIN);
    cols.push_back(INT_MAX);
    for (size_t i = 0; i < cols.size(); ++i)
        for (size_t k = 0; k <= i % 3; ++k)
            ++row[cols[i]];
    EXPECT_EQ(row.size(), cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        const int* v = row.find(cols[i]);
        ASSERT_NE(v, nullptr) << cols[i];
        EXPECT_EQ(*v, int(i % 3) + 1) << cols[i];
    }
    // No column equals 1, because odd indexes give at least 7919 and even ones zero or less.
    EXPECT_FALSE(row.contains(1));
    size_t visited = 0;
    // forEach must visit each stored column once, 5002 in all.
    row.forEach([&](int, int) { ++visited; });
    EXPECT_EQ(visited, cols.size());
}
