#pragma once

// Copies of display histograms: the destination takes the source's sizes and the counters of
// its values (not the extra counters behind them).

namespace zv {

class CxImageHistogram;

void CopyHistogram(const CxImageHistogram& source, CxImageHistogram& destination);

// One plane whose counter v is the sum of the planes' counters v; one plane is copied, and
// other than one, three or four planes leave the destination as it is.
void GraySumHistogram(const CxImageHistogram& source, CxImageHistogram& destination);

// Red, the two greens added, blue from four planes; three planes are copied, other counts
// leave the destination as it is.
void ColourFoldHistogram(const CxImageHistogram& source, CxImageHistogram& destination);

} // namespace zv
