/*
 * Tests SetImageMetadata and LoadImageMetadata, which keep an ImageMetadata document as a single
 * FreeImage tag of an image. The tag's model and key are chosen from the file name's suffix: EXIF
 * ImageDescription for TIFF, Comment for JPEG, and the HM_DATA comment key for PNG. Helpers read a
 * tag back as raw bytes, or plant tags of any type and content, so the tests can check the exact
 * stored bytes. The tests also cover the order in which the reader tries several tags, round trips
 * through saved files, refused formats, non-Latin-1 text, and tags whose length carries no
 * terminating zero.
 */
#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/metadata/imagemetadatatags.h"
#include "hm_api/tests/engine/metadatasample.h"
#include "hm_api/tests/engine/recordexpect.h"

#include "zvcore/buffers/status.h"
#include "zvcore/core/image/image.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <FreeImagePlus.h>

#include <QByteArray>
#include <QDomDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using hmtest::ExpectSame;

// The document as the tags hold it: compact text, the same bytes in ASCII and Latin-1 for
// names of ASCII letters.
QByteArray Compact(const hm::ImageMetadata& md)
{
    // toString(-1) writes no indentation and no line breaks. This is the compact form the tag is
    // expected to hold byte for byte.
    QDomDocument doc;
    EXPECT_TRUE(hm::ImageMetadata::save(doc, md));
    return doc.toString(-1).toLatin1();
}

// found stays false when getMetadata fails, and the other fields then keep their empty defaults.
struct RawTag {
    bool found = false;
    FREE_IMAGE_MDTYPE type = FIDT_NOTYPE;
    DWORD count = 0;
    DWORD length = 0;
    QByteArray bytes; // exactly the stored length
};

RawTag Tag(const zv::CxImage& image, FREE_IMAGE_MDMODEL model, const char* key)
{
    RawTag raw;
    fipTag tag;
    if (zv::Failed(image.getMetadata(model, QString::fromLatin1(key), tag)))
        return raw;
    raw.found = true;
    raw.type = tag.getType();
    raw.count = tag.getCount();
    raw.length = tag.getLength();
    // Copies exactly the stored length, so any terminating zero that lies beyond the length is not
    // part of bytes.
    raw.bytes = QByteArray(static_cast<const char*>(tag.getValue()), int(raw.length));
    return raw;
}

// A tag of any type holding exactly the given bytes (one byte per unit).
bool PutTag(zv::CxImage& image, FREE_IMAGE_MDMODEL model, const char* key, FREE_IMAGE_MDTYPE type,
            const QByteArray& bytes)
{
    // Count and length both equal the byte count, which gives one byte per unit whatever the type.
    // The && chain stops at the first setter that fails and returns false.
    const DWORD size = DWORD(bytes.size());
    fipTag tag;
    return tag.setKey(key) && tag.setType(type) && tag.setCount(size) && tag.setLength(size) &&
           tag.setValue(bytes.constData()) &&
           zv::Succeeded(image.setMetadata(model, QString::fromLatin1(key), tag));
}

int TagCount(const zv::CxImage& image)
{
    // Only the two models that placements use are counted; the refusal test checks FIMD_EXIF_EXIF
    // separately.
    return int(image.getMetadataCount(FIMD_COMMENTS) + image.getMetadataCount(FIMD_EXIF_MAIN));
}

std::unique_ptr<zv::CxImage> Image()
{
    // The EXPECT reports a missing sample image, while each caller still ASSERTs before using it.
    std::unique_ptr<zv::CxImage> image = hmtest::SampleImage();
    EXPECT_TRUE(image);
    return image;
}

// A target that differs from the sample in every field.
hm::ImageMetadata Other()
{
    // A successful load must overwrite these fields, so any field left unread would show up as a
    // mismatch.
    hm::ImageMetadata md;
    md.inputImage1 = QStringLiteral("x.png");
    md.calcParams.formulaParams = {{QStringLiteral("logbase"), 10.0}};
    md.calcSettings.ctrParams = {{QStringLiteral("a"), 1}};
    return md;
}

struct Placement {
    const char* fileName;
    FREE_IMAGE_MDMODEL model;
    const char* key;
};

// Only the last suffix of the file name decides the placement: "dir.png/result.jpeg" takes the
// JPEG comment, because a directory's suffix is ignored.
const Placement kPlacements[] = {
    {"result.tif", FIMD_EXIF_MAIN, "ImageDescription"},
    {"Result.TIFF", FIMD_EXIF_MAIN, "ImageDescription"},
    {"result.jpg", FIMD_COMMENTS, "Comment"},
    {"dir.png/result.jpeg", FIMD_COMMENTS, "Comment"},
    {"result.png", FIMD_COMMENTS, "HM_DATA"},
    // Suffixes are matched without regard to case.
    {"/out/X.TIF", FIMD_EXIF_MAIN, "ImageDescription"},
    {"a.b.JPG", FIMD_COMMENTS, "Comment"},
    {"RESULT.PNG", FIMD_COMMENTS, "HM_DATA"},
};

// The stored tag is FIDT_ASCII, and its count and length equal the document's size with no
// terminating zero. It is the only tag in either model. Loading it into Other() reproduces the
// sample.
TEST(ImageMetadataTags, TheFormatsTagHoldsTheCompactDocumentWithoutAZero)
{
    // The document must contain no newline and no blank between elements; otherwise the byte
    // comparison below would depend on formatting.
    const QByteArray document = Compact(hmtest::SampleMetadata());
    ASSERT_TRUE(document.startsWith("<HMImageMetadata>"));
    EXPECT_FALSE(document.contains('\n'));
    EXPECT_FALSE(document.contains("> <"));

    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.fileName);
        std::unique_ptr<zv::CxImage> image = Image();
        ASSERT_TRUE(image);
        ASSERT_TRUE(hm::SetImageMetadata(*image, QString::fromLatin1(p.fileName),
                                         hmtest::SampleMetadata()));
        EXPECT_EQ(TagCount(*image), 1);
        const RawTag tag = Tag(*image, p.model, p.key);
        ASSERT_TRUE(tag.found);
        EXPECT_EQ(tag.type, FIDT_ASCII);
        EXPECT_EQ(tag.count, DWORD(document.size()));
        EXPECT_EQ(tag.length, DWORD(document.size()));
        EXPECT_EQ(tag.bytes, document);

        hm::ImageMetadata back = Other();
        EXPECT_TRUE(hm::LoadImageMetadata(*image, back));
        ExpectSame(hmtest::SampleMetadata(), back);
    }
}

// The loaders keep these tags differently (TIFF and JPEG count a terminating zero, PNG does
// not); each reads back.
TEST(ImageMetadataTags, SavedFilesReadBackEveryWrittenMember)
{
    // inputImage2 gets a non-ASCII Latin-1 letter, so each format's file must round-trip it as
    // well as the plain sample fields.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    hm::ImageMetadata source = hmtest::SampleMetadata();
    source.inputImage2 = QStringLiteral("cells_\u00e9_002.tif");
    for (const char* name : {"result.tif", "result.jpg", "result.png"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        std::unique_ptr<zv::CxImage> image = Image();
        ASSERT_TRUE(image);
        ASSERT_TRUE(hm::SetImageMetadata(*image, path, source));
        ASSERT_EQ(image->save(path, {}), zv::eStatusOk);

        zv::CxImage loaded;
        ASSERT_EQ(loaded.load(path), zv::eStatusOk);
        hm::ImageMetadata back = Other();
        ASSERT_TRUE(hm::LoadImageMetadata(loaded, back));
        ExpectSame(source, back);
    }
}

// Each name here has no accepted suffix; "result.tif.part" is refused because only its last suffix
// counts. A fresh copy of the image is used for each name. The copy must end with no tag in any
// checked model and with pixels equal to the original.
TEST(ImageMetadataTags, OtherFormatsAreRefusedAndTheImageIsUntouched)
{
    const std::unique_ptr<zv::CxImage> original = Image();
    ASSERT_TRUE(original);
    zv::SxImageBuf before;
    ASSERT_EQ(original->getImageBuf(before), zv::eStatusOk);

    for (const char* name :
         {"result.bmp", "result.gif", "result.mat", "result", "result.tif.part"}) {
        SCOPED_TRACE(name);
        zv::CxImage image(*original);
        EXPECT_FALSE(
            hm::SetImageMetadata(image, QString::fromLatin1(name), hmtest::SampleMetadata()));
        EXPECT_EQ(TagCount(image), 0);
        EXPECT_EQ(image.getMetadataCount(FIMD_EXIF_EXIF), 0u);
        zv::SxImageBuf after;
        ASSERT_EQ(image.getImageBuf(after), zv::eStatusOk);
        ASSERT_EQ(after.width, before.width);
        ASSERT_EQ(after.height, before.height);
        // Compares the first width * 3 bytes of each row; stride padding past them is ignored.
        for (int y = 0; y < before.height; ++y)
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(after.data) + y * after.stride,
                                 before.width * 3),
                      QByteArray(reinterpret_cast<const char*>(before.data) + y * before.stride,
                                 before.width * 3));
    }

    // An image without a bitmap cannot take the tag.
    zv::CxImage empty;
    EXPECT_FALSE(
        hm::SetImageMetadata(empty, QStringLiteral("result.png"), hmtest::SampleMetadata()));
}

TEST(ImageMetadataTags, Latin1LettersBecomeReferencesAndOthersQuestionMarks)
{
    hm::ImageMetadata md = hmtest::LatinSampleMetadata();
    md.inputImage2 =
        QString::fromUtf8("\xe6\x9c\xa8_\xf0\x9f\x94\xac.tif"); // the second: two units

    std::unique_ptr<zv::CxImage> image = Image();
    ASSERT_TRUE(image);
    ASSERT_TRUE(hm::SetImageMetadata(*image, QStringLiteral("result.png"), md));
    const RawTag tag = Tag(*image, FIMD_COMMENTS, "HM_DATA");
    EXPECT_TRUE(tag.bytes.contains("<inputImage1 value=\"&#xC5;ngstr&#xF6;m_?.tif\"/>"));
    EXPECT_TRUE(std::all_of(tag.bytes.cbegin(), tag.bytes.cend(),
                            [](char c) { return c > 0 && c < 0x7F; }));
    EXPECT_TRUE(tag.bytes.contains("<inputImage2 value=\"?_??.tif\"/>"));
    EXPECT_EQ(tag.length, DWORD(tag.bytes.size()));

    hm::ImageMetadata back;
    ASSERT_TRUE(hm::LoadImageMetadata(*image, back));
    EXPECT_EQ(back.inputImage1, QStringLiteral("\u00c5ngstr\u00f6m_?.tif"));
    EXPECT_EQ(back.inputImage2, QStringLiteral("?_??.tif"));
}

struct Stored {
    FREE_IMAGE_MDMODEL model;
    const char* key;
    QByteArray bytes;
};

// found is the expected result of LoadImageMetadata; inputImage1 is compared only when found is
// true.
struct ReadCase {
    const char* name;
    std::vector<Stored> tags;
    bool found;
    QString inputImage1; // of the document that was read
};

hm::ImageMetadata Named(const QString& name)
{
    // Only inputImage1 differs between the planted documents, so it tells which tag the reader
    // took.
    hm::ImageMetadata md = hmtest::SampleMetadata();
    md.inputImage1 = name;
    return md;
}

class ImageMetadataTagsReading : public ::testing::TestWithParam<ReadCase>
{
};

// Tags are planted in the listed order, but the cases show a fixed reading order. HM_DATA comes
// first, then Comment, then ImageDescription, and any tag that is not an HMImageMetadata document
// is skipped.
TEST_P(ImageMetadataTagsReading, TakesTheFirstTagThatHoldsADocument)
{
    const ReadCase& c = GetParam();
    std::unique_ptr<zv::CxImage> image = Image();
    ASSERT_TRUE(image);
    for (const Stored& s : c.tags)
        ASSERT_TRUE(PutTag(*image, s.model, s.key, FIDT_ASCII, s.bytes));

    hm::ImageMetadata md = Other();
    EXPECT_EQ(hm::LoadImageMetadata(*image, md), c.found);
    if (c.found) {
        EXPECT_EQ(md.inputImage1, c.inputImage1);
    }
}

// Plain text that is no document, as another program might leave in a comment.
const QByteArray kOtherComment = "Created with some scanner";
// Compact() uses toLatin1, so this name is stored as a raw Latin-1 byte and not as a reference;
// the reader must still recover it.
const QString kOldFormName = QStringLiteral("sn\u00edmek.png");
// Well-formed XML with a different root; the reader skips it and moves on to the next tag.
const QByteArray kWrongRoot = "<ImageMetadata><inputImage1 value=\"w\"/></ImageMetadata>";

// The name field becomes each case's gtest name, so it must be unique and hold only identifier
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageMetadataTagsReading,
    ::testing::Values(ReadCase{"NoTag", {}, false, {}},
                      ReadCase{
                          "OtherComment", {{FIMD_COMMENTS, "Comment", kOtherComment}}, false, {}},
                      ReadCase{"OtherCommentAndDescription",
                               {{FIMD_COMMENTS, "Comment", kOtherComment},
                                {FIMD_EXIF_MAIN, "ImageDescription", Compact(Named("d"))}},
                               true,
                               "d"},
                      ReadCase{"OtherCommentAndPngKey",
                               {{FIMD_COMMENTS, "Comment", kOtherComment},
                                {FIMD_COMMENTS, "HM_DATA", Compact(Named("h"))}},
                               true,
                               "h"},
                      ReadCase{"PngKeyBeforeComment",
                               {{FIMD_EXIF_MAIN, "ImageDescription", Compact(Named("d"))},
                                {FIMD_COMMENTS, "Comment", Compact(Named("c"))},
                                {FIMD_COMMENTS, "HM_DATA", Compact(Named("h"))}},
                               true,
                               "h"},
                      ReadCase{"CommentBeforeDescription",
                               {{FIMD_EXIF_MAIN, "ImageDescription", Compact(Named("d"))},
                                {FIMD_COMMENTS, "Comment", Compact(Named("c"))}},
                               true,
                               "c"},
                      ReadCase{"WrongRootGoesOn",
                               {{FIMD_COMMENTS, "HM_DATA", kWrongRoot},
                                {FIMD_EXIF_MAIN, "ImageDescription", Compact(Named("d"))}},
                               true,
                               "d"},
                      // as earlier versions wrote it: raw Latin-1 bytes
                      ReadCase{"OldFormLatin1Bytes",
                               {{FIMD_COMMENTS, "HM_DATA", Compact(Named(kOldFormName))}},
                               true,
                               kOldFormName},
                      ReadCase{"DescriptionThatIsNoDocument",
                               {{FIMD_EXIF_MAIN, "ImageDescription", "<HMImageMetadata>"}},
                               false,
                               {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// After saving and loading the JPEG, the foreign comment only needs to start with the original
// text, since bytes may follow it. The loader must report false and not treat the comment as a
// document.
TEST(ImageMetadataTags, AJpegWithAnotherCommentReadsFalse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("scan.jpg"));
    std::unique_ptr<zv::CxImage> image = Image();
    ASSERT_TRUE(image);
    ASSERT_TRUE(PutTag(*image, FIMD_COMMENTS, "Comment", FIDT_ASCII, kOtherComment));
    ASSERT_EQ(image->save(path, {}), zv::eStatusOk);

    zv::CxImage loaded;
    ASSERT_EQ(loaded.load(path), zv::eStatusOk);
    ASSERT_TRUE(Tag(loaded, FIMD_COMMENTS, "Comment").bytes.startsWith(kOtherComment));
    hm::ImageMetadata md;
    EXPECT_FALSE(hm::LoadImageMetadata(loaded, md));
}

// A tag of a foreign file need not end with a zero: FreeImage keeps a zero after ASCII
// values only, so a byte tag under the key holds exactly its length. The reader takes that
// length (the sanitizer would see a read past it) and stops at a zero inside it.
TEST(ImageMetadataTags, ReadsNoFurtherThanTheTagsLength)
{
    // "ZeroThenJunk" reads because the reader stops at the zero. "CutShort" lacks the final '>',
    // and "ZeroInside" stops after 20 bytes, so neither parses. "Empty" holds only a zero, which
    // gives an empty text.
    const QByteArray document = Compact(Named(QStringLiteral("bytes")));
    struct Case {
        const char* name;
        FREE_IMAGE_MDTYPE type;
        QByteArray bytes;
        bool found;
    };
    const Case cases[] = {
        {"Byte", FIDT_BYTE, document, true},
        {"Undefined", FIDT_UNDEFINED, document, true},
        {"ZeroThenJunk", FIDT_UNDEFINED, document + QByteArray("\0<junk", 6), true},
        {"CutShort", FIDT_BYTE, document.left(document.size() - 1), false},
        {"ZeroInside", FIDT_BYTE, document.left(20) + '\0' + document.mid(20), false},
        {"Empty", FIDT_BYTE, QByteArray(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<zv::CxImage> image = Image();
        ASSERT_TRUE(image);
        ASSERT_TRUE(PutTag(*image, FIMD_COMMENTS, "HM_DATA", c.type, c.bytes));
        const RawTag stored = Tag(*image, FIMD_COMMENTS, "HM_DATA");
        ASSERT_EQ(stored.type, c.type);
        // The stored length equals the bytes put, so no zero was added after byte-typed values.
        ASSERT_EQ(stored.length, DWORD(c.bytes.size()));

        hm::ImageMetadata md;
        EXPECT_EQ(hm::LoadImageMetadata(*image, md), c.found);
        if (c.found) {
            EXPECT_EQ(md.inputImage1, QStringLiteral("bytes"));
        }
    }
}

} // namespace
