// Fuzz target: any bytes read by a receiving window (path messages) or a new start (replies)
// give a status, never a crash; a complete frame is exactly the bytes it encodes to, within the
// payload limit, and a frame is never complete with a type the reader did not allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "handoff/HandOffFrame.h"

namespace {

void Check(std::string_view bytes, std::span<const std::uint32_t> allowed, std::size_t limit) {
  using namespace fexo::handoff;
  const ParsedFrame frame = ParseFrame(bytes, allowed, limit);
  if (frame.status != FrameStatus::kComplete) return;
  bool typeAllowed = false;
  for (std::uint32_t type : allowed) typeAllowed = typeAllowed || type == frame.type;
  if (!typeAllowed || frame.payload.size() > limit) std::abort();
  if (bytes.substr(0, kHeaderSize + frame.payload.size()) !=
      EncodeFrame(frame.type, frame.payload)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fexo::handoff;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const std::uint32_t kPath[] = {kPathMessage};
  static const std::uint32_t kReplies[] = {kQueuedReply, kRefusedReply};
  Check(bytes, kPath, kMaxPathBytes);
  Check(bytes, kReplies, kMaxReplyBytes);
  return 0;
}
