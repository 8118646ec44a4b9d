// GIF reading by our own LZW decoder: the blocks walked with bounded reads, the first frame drawn
// straight onto the screen picture (no frame buffer beside it), the later frames only counted.
#include "engine/GifCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

constexpr std::size_t kScreenBytes = 13;  // signature, version, screen descriptor
constexpr int kMaxCodes = 4096;           // codes are at most 12 bits

// One decoded pixel: a palette index, which an 11-bit literal code can take beyond 255.
using Index = std::uint16_t;

// A colour table's size in bytes from a packed field's low bits.
std::size_t TableBytes(std::uint8_t packed) { return std::size_t(3) << ((packed & 7) + 1); }

bool IsGif(Bytes data) {
  return data.size() >= 6 && std::memcmp(data.data(), "GIF8", 4) == 0 &&
         (data[4] == '7' || data[4] == '9') && data[5] == 'a';
}

// The offset after a chain of sub-blocks starting at at, or 0 when the file ends inside it.
std::size_t SkipSubBlocks(Bytes data, std::size_t at) {
  while (at < data.size()) {
    const std::size_t length = data[at];
    if (length == 0) return at + 1;
    at += 1 + length;
  }
  return 0;
}

// The contents of a chain of sub-blocks joined; complete is false when the file ends inside it.
std::size_t JoinSubBlocks(Bytes data, std::size_t at, std::vector<std::uint8_t>& out,
                          bool& complete) {
  out.clear();
  complete = false;
  while (at < data.size()) {
    const std::size_t length = data[at++];
    if (length == 0) {
      complete = true;
      return at;
    }
    const std::size_t take = std::min(length, data.size() - at);
    out.insert(out.end(), data.begin() + std::ptrdiff_t(at),
               data.begin() + std::ptrdiff_t(at + take));
    at += take;
  }
  return at;
}

// Codes of a varying width, least significant bit first.
class CodeReader {
 public:
  explicit CodeReader(Bytes data) : data_(data) {}
  bool Read(int width, int& code) {
    while (count_ < width) {
      if (at_ >= data_.size()) return false;
      bits_ |= std::uint32_t(data_[at_++]) << count_;
      count_ += 8;
    }
    code = int(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return true;
  }

 private:
  Bytes data_;
  std::size_t at_ = 0;
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

enum class LzwEnd { Complete, EndCode, DataEnd, BadCode };

// Where the pixels of one image go: the screen picture, through the palette, row by row in the
// image's (possibly interlaced) order, cut to the screen.
class FrameSink {
 public:
  FrameSink(QImage& screen, int left, int top, int width, int height, bool interlaced,
            const std::array<QRgb, kMaxCodes>& colours, int transparent)
      : screen_(screen),
        left_(left),
        top_(top),
        width_(width),
        height_(height),
        interlaced_(interlaced),
        colours_(colours),
        transparent_(transparent) {
    // Rows below the screen are never drawn, so decoding stops once the rest would land there.
    visibleRows_ = width > 0 ? std::clamp(screen.height() - top, 0, height) : 0;
    StartRow();
  }

  // True once every row that can be seen has its pixels.
  bool Done() const { return drawnRows_ >= visibleRows_; }
  std::int64_t Rows() const { return rows_; }

  // Takes a run of palette indexes.
  void Put(const Index* run, int count) {
    while (count > 0 && !Done()) {
      const int take = std::min(count, width_ - column_);
      if (out_) Draw(run, take);
      run += take;
      count -= take;
      column_ += take;
      if (column_ == width_) {
        column_ = 0;
        if (out_) ++drawnRows_;
        ++rows_;
        StartRow();
      }
    }
  }

 private:
  // The image row of the rows_-th row in file order.
  int ImageRow() const {
    if (!interlaced_) return int(rows_);
    auto row = int(rows_);
    static constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [start, step] : kPasses) {
      const int inPass = height_ > start ? (height_ - start + step - 1) / step : 0;
      if (row < inPass) return start + row * step;
      row -= inPass;
    }
    return height_;
  }

  void StartRow() {
    const int y = rows_ < height_ ? ImageRow() : height_;
    out_ = y < visibleRows_ ? reinterpret_cast<QRgb*>(screen_.scanLine(top_ + y)) : nullptr;
  }

  void Draw(const Index* run, int count) {
    const int shown = std::min(count, screen_.width() - left_ - column_);
    QRgb* out = out_ + left_ + column_;
    if (transparent_ < 0) {
      for (int i = 0; i < shown; ++i) out[i] = colours_[run[i]];
      return;
    }
    for (int i = 0; i < shown; ++i) {
      if (run[i] != transparent_) out[i] = colours_[run[i]];
    }
  }

  QImage& screen_;
  int left_, top_, width_, height_;
  bool interlaced_;
  const std::array<QRgb, kMaxCodes>& colours_;
  int transparent_;
  int visibleRows_ = 0;
  int column_ = 0;
  std::int64_t rows_ = 0;
  int drawnRows_ = 0;
  QRgb* out_ = nullptr;  // the screen row the current image row lands on; null when off screen
};

// Decodes the LZW codes into the sink until its visible rows are full, the end code, the end of
// the data or a code that cannot be.
LzwEnd DecodeLzw(Bytes data, int minCodeSize, FrameSink& sink) {
  // Each code's string: the code before it, its last byte, its first byte and its length.
  std::array<std::uint16_t, kMaxCodes> prefix{};
  std::array<Index, kMaxCodes> suffix{};
  std::array<Index, kMaxCodes> first{};
  std::array<std::uint16_t, kMaxCodes> length{};
  std::array<Index, kMaxCodes + 1> string{};
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  for (int code = 0; code < clear; ++code) {
    suffix[std::size_t(code)] = first[std::size_t(code)] = Index(code);
    length[std::size_t(code)] = 1;
  }
  CodeReader reader(data);
  int width = minCodeSize + 1;
  int next = clear + 2;
  int previous = -1;
  int code = 0;
  while (!sink.Done()) {
    if (!reader.Read(width, code)) return LzwEnd::DataEnd;
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) return LzwEnd::EndCode;
    if (previous < 0) {
      if (code > clear) return LzwEnd::BadCode;
      string[0] = Index(code);
      sink.Put(string.data(), 1);
      previous = code;
      continue;
    }
    if (code > next) return LzwEnd::BadCode;
    // A code one past the table is the previous string and that string's first byte.
    const int known = code == next ? previous : code;
    const int size = length[std::size_t(known)];
    int walk = known;
    for (int i = size - 1; i >= 0; --i) {
      string[std::size_t(i)] = suffix[std::size_t(walk)];
      walk = prefix[std::size_t(walk)];
    }
    const Index head = first[std::size_t(known)];
    if (code == next) {
      string[std::size_t(size)] = head;
      sink.Put(string.data(), size + 1);
    } else {
      sink.Put(string.data(), size);
    }
    if (next < kMaxCodes) {
      const auto entry = std::size_t(next);
      prefix[entry] = std::uint16_t(previous);
      suffix[entry] = head;
      first[entry] = first[std::size_t(previous)];
      length[entry] = std::uint16_t(length[std::size_t(previous)] + 1);
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    previous = code;
  }
  return LzwEnd::Complete;
}

// What a graphic control block says of the image after it.
struct Control {
  bool present = false;
  int transparent = -1;
};

// The walk over a GIF file's blocks: the first frame drawn, the frames counted.
struct Walk {
  Bytes data;
  QImage screen;
  Bytes globalTable;
  Control control;
  int frames = 0;          // frames closed so far
  bool openFrame = false;  // images drawn since the last frame closed
  QByteArray profile;
  std::string notice;
};

std::array<QRgb, kMaxCodes> Colours(Bytes table) {
  std::array<QRgb, kMaxCodes> colours;
  colours.fill(qRgb(0, 0, 0));  // indexes beyond the table show black
  for (std::size_t i = 0; i < std::min<std::size_t>(256, table.size() / 3); ++i) {
    colours[i] = qRgb(table[i * 3], table[i * 3 + 1], table[i * 3 + 2]);
  }
  return colours;
}

// The offset after the image whose descriptor starts at at, or 0 when the file ends inside it.
// An image without pixels may come without its colour table and data: some writers leave them out.
std::size_t SkipImage(Bytes data, std::size_t at) {
  const ByteView view(data);
  const std::uint8_t packed = view.U8(at + 9);
  const bool empty = view.U16(at + 5) == 0 || view.U16(at + 7) == 0;
  const std::size_t codes = at + 10 + ((packed & 0x80) ? TableBytes(packed) : 0);
  const std::size_t after = codes < data.size() ? SkipSubBlocks(data, codes + 1) : 0;
  if (empty && (after == 0 || data[codes] == 0 || data[codes] > 11)) return at + 10;
  return after;
}

// Draws the image whose descriptor starts at at onto the screen; the offset after it, or 0 with
// the reason.
std::size_t DrawImage(Walk& walk, std::size_t at, TError& error) {
  const ByteView view(walk.data);
  const int left = view.U16(at + 1);
  const int top = view.U16(at + 3);
  const int width = view.U16(at + 5);
  const int height = view.U16(at + 7);
  const std::uint8_t packed = view.U8(at + 9);
  if (width == 0 || height == 0) {
    const std::size_t after = SkipImage(walk.data, at);
    return after ? after : walk.data.size();
  }
  at += 10;
  Bytes table = walk.globalTable;
  if (packed & 0x80) {
    table = view.From(at).first(std::min(TableBytes(packed), view.From(at).size()));
    at += TableBytes(packed);
  }
  const int minCodeSize = view.U8(at);
  if (view.Short() || at >= walk.data.size()) {
    error.reason = TruncatedRows(0, height);
    return 0;
  }
  if (minCodeSize < 1 || minCodeSize > 11) {
    error.reason = "the GIF picture's code size " + std::to_string(minCodeSize) +
                   " is not between 1 and 11 bits";
    return 0;
  }
  std::vector<std::uint8_t> codes;
  bool complete = false;
  const std::size_t after = JoinSubBlocks(walk.data, at + 1, codes, complete);
  const auto colours = Colours(table);
  FrameSink sink(walk.screen, left, top, width, height, (packed & 0x40) != 0, colours,
                 walk.control.transparent);
  const LzwEnd end = DecodeLzw(codes, minCodeSize, sink);
  if (end == LzwEnd::BadCode) {
    error.reason = "the GIF picture data is damaged after " +
                   std::to_string(height ? sink.Rows() * 100 / height : 0) +
                   "% of rows (a code that is not in the table)";
    return 0;
  }
  if (!sink.Done()) {
    if (!complete) {
      error.reason = TruncatedRows(sink.Rows(), height);
      return 0;
    }
    // The file goes on as it should; only its encoder stopped early.
    walk.notice = "the picture data ends early (" + std::to_string(sink.Rows() * 100 / height) +
                  "% of rows); the rest is left transparent";
  }
  return complete ? after : walk.data.size();
}

// Reads an extension block; the offset after it, or 0 when the file ends inside it.
std::size_t ReadExtension(Walk& walk, std::size_t at) {
  const ByteView view(walk.data);
  const std::uint8_t label = view.U8(at + 1);
  if (label == 0xf9 && view.U8(at + 2) >= 4 && view.Has(at + 3, 4)) {
    walk.control.present = true;
    walk.control.transparent = (view.U8(at + 3) & 1) ? view.U8(at + 6) : -1;
  }
  static constexpr char kIcc[] = "\x0bICCRGBG1012";
  if (label == 0xff && walk.frames == 0 && view.Has(at + 2, 12) &&
      std::memcmp(walk.data.data() + at + 2, kIcc, 12) == 0) {
    std::vector<std::uint8_t> bytes;
    bool complete = false;
    JoinSubBlocks(walk.data, at + 14, bytes, complete);
    if (complete && !bytes.empty()) {
      walk.profile =
          QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
  }
  return view.Has(at, 2) ? SkipSubBlocks(walk.data, at + 2) : 0;
}

// Walks the blocks after the screen descriptor: draws the images of the first frame and counts
// the frames after it. False with the reason when the first frame cannot be had.
bool WalkBlocks(Walk& walk, std::size_t at, TError& error) {
  while (at < walk.data.size()) {
    const std::uint8_t kind = walk.data[at];
    if (kind == 0x3b) break;  // the trailer
    std::size_t after = 0;
    if (kind == 0x21) {
      after = ReadExtension(walk, at);
    } else if (kind == 0x2c) {
      if (walk.frames == 0) {
        after = DrawImage(walk, at, error);
        if (after == 0) return false;
      } else {
        after = SkipImage(walk.data, at);
      }
      walk.openFrame = true;
      if (walk.control.present) {
        ++walk.frames;
        walk.openFrame = false;
      }
      walk.control = {};
    } else if (walk.frames == 0 && !walk.openFrame) {
      error.reason = "the GIF file's structure is damaged (byte " +
                     HexBytes(walk.data.subspan(at), 1) + " at offset " + std::to_string(at) +
                     " starts no block)";
      return false;
    } else {
      break;  // what follows a drawn frame cannot be read; the frames so far count
    }
    if (after == 0) break;  // the file ends inside a block after the first frame began
    at = after;
  }
  if (walk.openFrame) ++walk.frames;
  if (walk.frames == 0) {
    error.reason = at < walk.data.size() ? "the GIF file holds no picture"
                                         : "truncated: the file ends before its first picture";
    return false;
  }
  return true;
}

bool AllOpaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) != 255) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<QImage> ReadGif(Bytes data, TError& error) {
  if (!IsGif(data)) {
    error.reason = NotThisKind(
        data, "GIF", "the file is not a GIF picture (it starts with " + HexBytes(data) + ")");
    return std::nullopt;
  }
  const ByteView view(data);
  const int width = view.U16(6);
  const int height = view.U16(8);
  const std::uint8_t packed = view.U8(10);
  if (view.Short()) {
    error.reason = "truncated: the file ends inside its screen descriptor";
    return std::nullopt;
  }
  Walk walk;
  walk.data = data;
  std::size_t at = kScreenBytes;
  if (packed & 0x80) {
    walk.globalTable = view.From(at).first(std::min(TableBytes(packed), view.From(at).size()));
    at += TableBytes(packed);
  }
  // The screen is made only once an image is found, so a header alone costs no memory.
  std::size_t image = at;
  while (image < data.size() && data[image] == 0x21) {
    image = view.Has(image, 2) ? SkipSubBlocks(data, image + 2) : 0;
    if (image == 0) break;
  }
  if (image == 0 || image >= data.size()) {
    error.reason = "truncated: the file ends before its first picture";
    return std::nullopt;
  }
  if (data[image] != 0x2c) {
    error.reason = "the GIF file holds no picture";
    return std::nullopt;
  }
  auto screen = NewPicture(width, height, QImage::Format_ARGB32, error);
  if (!screen) return std::nullopt;
  walk.screen = std::move(*screen);
  if (!WalkBlocks(walk, at, error)) return std::nullopt;
  if (AllOpaque(walk.screen)) walk.screen.convertTo(QImage::Format_RGB32);
  if (!walk.profile.isEmpty()) SetIccProfile(walk.screen, walk.profile);
  if (!walk.notice.empty()) AddLoadNotice(walk.screen, walk.notice);
  if (walk.frames > 1) {
    AddLoadNotice(walk.screen, "animation: first of " + std::to_string(walk.frames) + " frames");
  }
  return std::move(walk.screen);
}

std::optional<TAnnouncedPicture> GifAnnounced(Bytes head) {
  if (!IsGif(head) || head.size() < kScreenBytes) return std::nullopt;
  const ByteView view(head);
  const std::uint64_t width = view.U16(6);
  const std::uint64_t height = view.U16(8);
  return TAnnouncedPicture{width * height * 4, width, height, true};
}

}  // namespace fexo
