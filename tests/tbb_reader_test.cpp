// The frame bitmap reader on its own: frames reached along the record chain
// in any order (the frame table beyond entry 0 is not what extraction
// follows), the palette read only when asked and capped to the format, and
// refusals naming the frame and the offset.
#include <gtest/gtest.h>

#include "formats/tbb_reader.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "support/fixtures.h"
#include "support/frame_stream_gen.h"
#include "support/tbb_gen.h"
#include "support/thrown.h"

namespace sorvane::tbb {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;

TbbFile ThreeFrames() {
    TbbFile f;
    f.code = 24;
    f.frames = {TbbFrame{4, 2, 0, test::FrameRows(12, 2, 24, 1)}, TbbFrame{1, 1, 0, {}},
                TbbFrame{3, 3, 0, test::FrameRows(9, 3, 24, 2)}};
    return f;
}

TEST(TbbReader, FramesAreFoundAlongTheRecordChainInAnyOrder) {
    const TbbFile f = ThreeFrames();
    Bytes b = test::MakeTbb(f);
    // Entries after the first are not what extraction follows.
    test::PutU32(b, 18, 0xDEADBEEF);
    test::PutU32(b, 22, 3);
    TMemoryStream file(b);
    TTbbReader reader(file, "anim.tbb");
    for (std::uint32_t i : {2u, 0u, 1u, 2u}) {
        SCOPED_TRACE(i);
        const TDecodedFrame& frame = reader.DecodeFrame(i);
        EXPECT_EQ(frame.empty, f.frames[i].unpacked.empty());
        if (frame.empty) continue;
        EXPECT_EQ(frame.width, f.frames[i].width);
        EXPECT_EQ(frame.height, f.frames[i].height);
        EXPECT_EQ(frame.pixels, f.frames[i].unpacked);
    }
    EXPECT_EQ(reader.TablePosition(1), 0xDEADBEEFu);  // insertion's view is the table's
    EXPECT_THROW(reader.DecodeFrame(3), Error);
}

TEST(TbbReader, RowsOnlyAreDecodedSoDamageAfterThemIsNotRead) {
    TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(2);
    // 2 rows of 4 bytes, but the record claims 100 unpacked bytes and its
    // stored form holds only the 8.
    f.frames = {TbbFrame{4, 2, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, true, 100}};
    TMemoryStream file(test::MakeTbb(f));
    TTbbReader reader(file, "anim.tbb");
    EXPECT_EQ(reader.DecodeFrame(0).pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Insertion takes all unpacked bytes, and the stream has too few.
    const Error e = test::ThrownError([&] { reader.Unpack(reader.Record(0), 0); });
    EXPECT_NE(std::string(e.what()).find("anim.tbb: frame 0: the compressed data at offset"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("ends early, after 8 of 100 bytes"), std::string::npos) << e.what();
}

struct PaletteCase {
    std::uint16_t code;
    std::size_t entries;
    std::uint32_t count;  // colours the frames get
};

TEST(TbbReader, PaletteIsCappedToWhatTheFormatCanHold) {
    const PaletteCase cases[] = {{4, 256, 16}, {4, 3, 3}, {8, 300, 256}, {8, 0, 0}, {24, 16, 0}};
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", " + std::to_string(c.entries) + " entries");
        TbbFile f;
        f.code = c.code;
        f.palette = test::MakeTbbPalette(c.entries);
        TMemoryStream file(test::MakeTbb(f));
        TTbbReader reader(file, "anim.tbb");
        const TFramePalette& palette = reader.ReadPalette();
        EXPECT_EQ(palette.count, c.count);
        EXPECT_GE(palette.packed.Size(), 3u * palette.count);
        if (c.count > 0) EXPECT_EQ(palette.packed.Data()[3], f.palette[4]);  // entry 1's red
    }
}

TEST(TbbReader, ABrokenPaletteBlockIsFoundOnlyWhenThePaletteIsRead) {
    TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(4);
    f.frames = {TbbFrame{4, 1, 0, Bytes{1, 2, 3, 4}}};
    Bytes b = test::MakeTbb(f);
    test::PutU32(b, 12 + test::U32At(b, 4), 5000);
    TMemoryStream file(b);
    TTbbReader reader(file, "anim.tbb");  // insertion reads no palette
    EXPECT_EQ(reader.DecodeFrame(0).pixels, (Bytes{1, 2, 3, 4}));
    const Error e = test::ThrownError([&] { reader.ReadPalette(); });
    EXPECT_EQ(e.Text(), "Stream read error");
    EXPECT_NE(e.Detail().find("anim.tbb: the palette of 5000 bytes at offset " +
                              std::to_string(16 + test::U32At(b, 4))),
              std::string::npos)
        << e.what();
}

// Records decode in one buffer when their data fit into the output; the
// frame must come out as a separate decode would make it: zeros past what the
// stream makes (not left-over data), the same refusals, and a stream whose
// output would overtake its unused data decoded apart.
TEST(TbbReader, RecordsDecodeInOneBufferAsTheyWouldApart) {
    using test::Lit;
    using test::Ref;
    Bytes payload(1000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes overtaking = test::EncodeFrameStream({Lit('a'), Ref(1, 66)});
    overtaking.resize(overtaking.size() + 60, 'z');
    std::vector<test::FrameToken> refs = {Lit('p'), Lit('q')};
    for (int i = 0; i < 500; ++i) refs.push_back(i % 3 ? Ref(2, 66) : Lit(static_cast<std::uint8_t>(i)));
    const Bytes refStream = test::EncodeFrameStream(refs);
    std::uint64_t refBytes = 0;
    for (const auto& t : refs) refBytes += t.reference ? t.length : 1;
    struct Case {
        const char* name;
        Bytes stream;
        std::uint64_t wanted;
        Bytes expected;       // when decoded whole
        const char* refusal;  // else: part of the error's message
    };
    const std::vector<Case> cases = {
        {"stored form, data fill the output", test::StoredFrame(payload), 1000, payload, nullptr},
        {"references, output and data meet at the end", refStream, refBytes,
         test::DecodeFrame(refStream, static_cast<std::size_t>(refBytes)), nullptr},
        {"tokens end early: zeros after", test::EncodeFrameStream({Lit('a'), Lit('b')}), 10,
         Bytes{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"output would overtake unused data", overtaking, 67, Bytes(67, 'a'), nullptr},
        {"literals run out", Bytes{0x00, 4, 0x00, 'a', 'b'}, 4, {}, "ends early, after 2 of 4 bytes"},
        {"reference before the start", Bytes{0x00, 2, 0x40, 'a', 0x00, 0x40}, 8, {},
         "has a back-reference before the start of the frame, after 1 of 8 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(kRecordHeadSize, 0);
        test::PutU32(file, 5, static_cast<std::uint32_t>(4 + c.stream.size()));
        test::PutU32(file, 9, static_cast<std::uint32_t>(c.wanted));
        file.insert(file.end(), c.stream.begin(), c.stream.end());
        TMemoryStream stream(file);
        const TRecordHead r = ReadRecordHead(stream, 0, 0, "f.tbb");
        std::vector<std::uint8_t> scratch, out;
        if (!c.refusal) {
            DecodeRecord(stream, r, scratch, out, c.wanted, 0, "f.tbb");
            EXPECT_EQ(out, c.expected);
            continue;
        }
        try {
            DecodeRecord(stream, r, scratch, out, c.wanted, 0, "f.tbb");
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            const std::string message = e.Text() + " " + e.Detail();
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace sorvane::tbb
