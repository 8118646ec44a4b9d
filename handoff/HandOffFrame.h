// The byte frames of the hand-off channel: one path message from a new start, one reply back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fexo::handoff {

// Frame layout: the four bytes "FXHO", the message type (32-bit little-endian), the payload
// length in bytes (32-bit little-endian), then the payload.
//
// One exchange per connection: the sender writes one path message and waits; the receiver
// answers with one reply and closes. The receiver queues the path before it answers "queued",
// and only while the sender still waits. A sender that gives up waiting withdraws its message
// by ending its sending direction (the receiver reads end of stream after the message) and
// listens a little longer for a reply already on its way. A receiver that finds the message
// withdrawn drops it and answers "refused". So a path is queued exactly when its sender heard
// "queued".
inline constexpr std::string_view kMagic = "FXHO";
inline constexpr std::size_t kHeaderSize = 12;

inline constexpr std::uint32_t kPathMessage = 1;   // payload: the path bytes, no terminator
inline constexpr std::uint32_t kQueuedReply = 2;   // the receiver queued the path; no payload
inline constexpr std::uint32_t kRefusedReply = 3;  // payload: why the receiver refused

// No file path is longer than the system's path limit (4096 bytes with its terminator), so a
// longer path message cannot name a file and is refused.
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxReplyBytes = 512;

std::string EncodeFrame(std::uint32_t type, std::string_view payload);

enum class FrameStatus { kNeedMore, kComplete, kMalformed };

struct ParsedFrame {
  FrameStatus status = FrameStatus::kNeedMore;
  std::uint32_t type = 0;
  std::string payload;  // kComplete only
  std::string error;    // kMalformed only: what is wrong with the bytes
};

// Reads the frame at the start of bytes. A frame is malformed as soon as its first bytes are
// not the magic, its type is not one of allowedTypes, or its length exceeds maxPayload; the
// payload is not waited for in those cases. Bytes after a complete frame are ignored.
ParsedFrame ParseFrame(std::string_view bytes, std::span<const std::uint32_t> allowedTypes,
                       std::size_t maxPayload);

}  // namespace fexo::handoff
