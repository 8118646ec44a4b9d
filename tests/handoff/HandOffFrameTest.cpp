// The byte frames of the hand-off channel.
#include <gtest/gtest.h>

#include <array>

#include "handoff/HandOffFrame.h"

namespace fexo::handoff {
namespace {

// Checks the hand-off channel's frame encoder and parser byte for byte. A frame is a four-byte
// magic, then the type and payload length as little-endian 32-bit words, then the payload.
// ParseFrame reports complete, needs more or malformed, given the types it accepts and the largest
// payload length. kPathOnly is the accepted-type list of a receiver of paths.
constexpr std::array<std::uint32_t, 1> kPathOnly = {kPathMessage};

// Builds a header by hand, apart from EncodeFrame, so expected bytes do not come from the code
// under test. Each word is written low byte first: a length of 15 gives 0x0F, 0, 0, 0.
std::string Header(std::string_view magic, std::uint32_t type, std::uint32_t length) {
  std::string out(magic);
  for (std::uint32_t v : {type, length}) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
  }
  return out;
}

TEST(HandOffFrame, EncodesLittleEndianHeaderAndRoundTrips) {
  // The length argument keeps the string whole; the space, newline and high byte show the payload
  // is carried as raw bytes.
  const std::string path("/pics/a b\n\xff.png", 15);
  const std::string frame = EncodeFrame(kPathMessage, path);
  EXPECT_EQ(frame, Header("FXHO", 1, 15) + path);
  // Bytes after a complete frame are left aside and do not enter the payload.
  const ParsedFrame parsed = ParseFrame(frame + "trailing", kPathOnly, kMaxPathBytes);
  ASSERT_EQ(parsed.status, FrameStatus::kComplete);
  EXPECT_EQ(parsed.type, kPathMessage);
  EXPECT_EQ(parsed.payload, path);

  const ParsedFrame empty = ParseFrame(EncodeFrame(kPathMessage, ""), kPathOnly, kMaxPathBytes);
  ASSERT_EQ(empty.status, FrameStatus::kComplete);
  EXPECT_EQ(empty.payload, "");
}

TEST(HandOffFrame, EveryProperPrefixNeedsMore) {
  const std::string frame = EncodeFrame(kPathMessage, "/x/y.png");
  // Every cut from zero bytes to one short of the frame must wait for more, including cuts inside
  // the magic and the two header words.
  for (std::size_t n = 0; n < frame.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ParseFrame(frame.substr(0, n), kPathOnly, kMaxPathBytes).status,
              FrameStatus::kNeedMore);
  }
}

TEST(HandOffFrame, RefusesBadBytesWithoutWaitingForThePayload) {
  const std::string longest(kMaxPathBytes, 'a');
  struct Case {
    const char* label;
    std::string bytes;
    FrameStatus expected;
  };
  // Each bad case is refused as soon as its bytes show the fault, without waiting for the payload.
  // This covers a foreign first byte, a magic differing only in letter case, a type outside
  // kPathOnly, and a length over kMaxPathBytes, even from a part header. The last case shows a
  // payload of exactly kMaxPathBytes is accepted.
  const Case cases[] = {
      {"foreign first byte", "G", FrameStatus::kMalformed},
      {"text that is no frame", "GET / HTTP/1.0\r\n\r\n", FrameStatus::kMalformed},
      {"magic of another case", Header("fxho", 1, 0), FrameStatus::kMalformed},
      {"reply type sent as request", Header("FXHO", kQueuedReply, 0), FrameStatus::kMalformed},
      {"unknown type, header only", Header("FXHO", 7, 0).substr(0, 8), FrameStatus::kMalformed},
      {"one byte too long, header only", Header("FXHO", 1, kMaxPathBytes + 1),
       FrameStatus::kMalformed},
      {"length near 4 GiB", Header("FXHO", 1, 0xFFFFFFFFu), FrameStatus::kMalformed},
      {"longest path", EncodeFrame(kPathMessage, longest), FrameStatus::kComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ParsedFrame parsed = ParseFrame(c.bytes, kPathOnly, kMaxPathBytes);
    EXPECT_EQ(parsed.status, c.expected);
    // A malformed result must carry an error text, and every other result must carry none.
    EXPECT_EQ(parsed.error.empty(), c.expected != FrameStatus::kMalformed);
  }
}

}  // namespace
}  // namespace fexo::handoff
