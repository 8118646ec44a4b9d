// The byte frames of the hand-off channel.
#include "handoff/HandOffFrame.h"

#include <algorithm>

namespace fexo::handoff {
namespace {

// Writes the lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01, the little-endian
// order of the frame header.
void AppendU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Walks the four bytes from the highest address down, shifting each in, which rebuilds the
// little-endian value; the caller must have at least at + 4 bytes.
std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

ParsedFrame Malformed(std::string error) {
  ParsedFrame frame;
  frame.status = FrameStatus::kMalformed;
  frame.error = std::move(error);
  return frame;
}

}  // namespace

std::string EncodeFrame(std::uint32_t type, std::string_view payload) {
  std::string out(kMagic);
  AppendU32(out, type);
  AppendU32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

ParsedFrame ParseFrame(std::string_view bytes, std::span<const std::uint32_t> allowedTypes,
                       std::size_t maxPayload) {
  // Only the bytes already received are compared, so "FX" alone still waits for more while "FY" is
  // malformed at once.
  const std::size_t magicBytes = std::min(bytes.size(), kMagic.size());
  if (bytes.substr(0, magicBytes) != kMagic.substr(0, magicBytes)) {
    return Malformed("not a hand-off message");
  }
  // Eight bytes hold the magic and the type, so a wrong type is refused before its length arrives.
  if (bytes.size() < 8) return {};
  const std::uint32_t type = ReadU32(bytes, 4);
  if (std::find(allowedTypes.begin(), allowedTypes.end(), type) == allowedTypes.end()) {
    return Malformed("unexpected message type " + std::to_string(type));
  }
  if (bytes.size() < kHeaderSize) return {};
  const std::uint32_t length = ReadU32(bytes, 8);
  if (length > maxPayload) {
    return Malformed("message of " + std::to_string(length) + " bytes is longer than the " +
                     std::to_string(maxPayload) + " allowed");
  }
  // The size is at least kHeaderSize here, so the subtraction cannot wrap: length 5 with 15 bytes
  // leaves 3, and the frame still needs more.
  if (bytes.size() - kHeaderSize < length) return {};
  ParsedFrame frame;
  frame.status = FrameStatus::kComplete;
  frame.type = type;
  frame.payload.assign(bytes.substr(kHeaderSize, length));
  return frame;
}

}  // namespace fexo::handoff
