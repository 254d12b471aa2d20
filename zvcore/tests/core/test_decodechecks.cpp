#include "zvcore/core/image/decodermessages_p.h"
#include "zvcore/core/image/imageclaim_p.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <cstdint>
#include <limits>
#include <thread>

namespace {

using zv::ExDecoderChannel;
using zv::ExDecoderVerdict;

struct MessageCase {
    ExDecoderChannel channel;
    const char* text;
    ExDecoderVerdict verdict;
};

TEST(DecoderMessages, ErrorsAndTruncationFailHarmlessRemarksDoNot)
{
    const MessageCase cases[] = {
        {ExDecoderChannel::FreeImage, "Premature end of JPEG file", ExDecoderVerdict::Fatal},
        {ExDecoderChannel::FreeImage, "Corrupt JPEG data: premature end of data segment",
         ExDecoderVerdict::Fatal},
        {ExDecoderChannel::FreeImage,
         "Warning: parsing error. Image may be incomplete or contain invalid data !",
         ExDecoderVerdict::Fatal},
        {ExDecoderChannel::FreeImage, "iCCP: known incorrect sRGB profile", ExDecoderVerdict::Note},
        {ExDecoderChannel::FreeImage, "Corrupt JPEG data: 2 extraneous bytes before marker 0xd9",
         ExDecoderVerdict::Note},
        {ExDecoderChannel::TiffError,
         "TIFFReadEncodedStrip: Read error at scanline 0; got 0 bytes, expected 256",
         ExDecoderVerdict::Fatal},
        {ExDecoderChannel::TiffError, "TIFFFieldWithTag: Internal error, unknown tag 0x829a",
         ExDecoderVerdict::Silent},
        {ExDecoderChannel::TiffWarning,
         "TIFFReadDirectory: Unknown field with tag 65000 (0xfde8) encountered",
         ExDecoderVerdict::Silent},
        {ExDecoderChannel::TiffWarning,
         "TIFFReadDirectory: Bogus \"StripByteCounts\" field, ignoring and calculating from "
         "imagelength",
         ExDecoderVerdict::Note},
    };
    for (const MessageCase& c : cases)
        EXPECT_EQ(zv::ClassifyDecoderMessage(c.channel, QString::fromLatin1(c.text)), c.verdict)
            << c.text;
}

TEST(DecoderMessages, AWatchSeesOnlyItsOwnThreadsFatalMessages)
{
    const zv::CxDecodeWatch watch;
    std::thread other([] { FreeImage_OutputMessageProc(FIF_JPEG, "Premature end of JPEG file"); });
    other.join();
    TIFFWarning("TIFFReadDirectory", "Unknown field with tag %d encountered", 65000);
    EXPECT_FALSE(watch.failed());

    TIFFError("TIFFFillStrip", "Read error on strip %d", 3);
    FreeImage_OutputMessageProc(FIF_JPEG, "Premature end of JPEG file");
    EXPECT_TRUE(watch.failed());
    EXPECT_EQ(watch.message(), QStringLiteral("TIFFFillStrip: Read error on strip 3"));
    {
        const zv::CxDecodeWatch inner;
        EXPECT_FALSE(inner.failed());
    }
    EXPECT_TRUE(watch.failed()) << "an inner watch restores the outer one";
}

struct ClaimCase {
    const char* name;
    zv::SxImageClaim claim;
    std::uint64_t fileSize;
    std::uint64_t available;
    bool refused;
};

TEST(ImageClaim, ShortFilesAndImagesBeyondMemoryAreRefused)
{
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    const ClaimCase cases[] = {
        {"fits", {1000, 50}, 50, 1000, false},
        {"one byte short", {1000, 50}, 49, 1000, true},
        {"one byte beyond memory", {1001, 50}, 50, 1000, true},
        {"memory unknown", {kHuge, 0}, 10, 0, false},
        {"saturated size", {10, kHuge}, kHuge - 1, 1000, true},
    };
    for (const ClaimCase& c : cases)
        EXPECT_EQ(!zv::RefusedImageClaim(c.claim, c.fileSize, c.available).isEmpty(), c.refused)
            << c.name;
}

} // namespace
