// Pairing corpus pictures with the reference renderings of their suites.
#include "tools/conformance/ConformancePairs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace fexo::conformance {

namespace {

namespace fs = std::filesystem;

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The files of a folder (optionally of its sub-folders too), sorted.
std::vector<fs::path> Files(const fs::path& folder, bool recursive = false) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
  } else {
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

std::string Relative(const fs::path& p, const fs::path& corpus) {
  return p.lexically_relative(corpus).generic_string();
}

// pngsuite: every reference-bmp/X.bmp is the decode of png/X.png.
void PngSuite(const fs::path& corpus, std::vector<Pair>& pairs) {
  const fs::path root = corpus / "pngsuite";
  for (const auto& ref : Files(root / "reference-bmp")) {
    const fs::path source = root / "png" / (ref.stem().string() + ".png");
    if (IsFile(source))
      pairs.push_back({"pngsuite", Relative(source, corpus), {Relative(ref, corpus)}});
  }
}

// bmpsuite: html/N.png shows N.bmp; many files show the picture of a sibling (the same pixels
// stored another way), and the RLE files whose runs skip pixels come with the renderings the
// suite's notes allow: undefined pixels transparent (N.png), palette colour 0 (N-0.png) or
// black (N-b.png). rgb32fakealpha's unused bits must be ignored (rgb24.png); fakealpha.png shows
// the reading that takes them as alpha. Likewise rgb16faketrns.png shows rgb16faketrns.bmp with
// its unused top bit taken as transparency; ignored, the pixels are those of rgb16.png.
void BmpSuite(const fs::path& corpus, std::vector<Pair>& pairs) {
  const fs::path root = corpus / "bmpsuite-2.8";
  const fs::path html = root / "html";
  static const std::map<std::string, std::string> kShows = {
      {"pal1wb", "pal1"},
      {"pal1huffmsb", "pal1"},
      {"pal4rle", "pal4"},
      {"pal8-0", "pal8"},
      {"pal8os2", "pal8"},
      {"pal8rle", "pal8"},
      {"pal8topdown", "pal8"},
      {"pal8v4", "pal8"},
      {"pal8v5", "pal8"},
      {"pal8offs", "pal8"},
      {"pal8os2-hs", "pal8"},
      {"pal8os2-sz", "pal8"},
      {"pal8os2sp", "pal8"},
      {"pal8os2v2", "pal8"},
      {"pal8os2v2-16", "pal8"},
      {"pal8os2v2-40sz", "pal8"},
      {"pal8os2v2-sz", "pal8"},
      {"pal8oversizepal", "pal8"},
      {"pal8nonsquare", "pal8nonsquare-e"},
      {"rgb16bfdef", "rgb16"},
      {"rgb16faketrns", "rgb16"},
      {"rgb16-565pal", "rgb16-565"},
      {"rgb24pal", "rgb24"},
      {"rgb24largepal", "rgb24"},
      {"rgb24lprof", "rgb24"},
      {"rgb24prof", "rgb24"},
      {"rgb24prof2", "rgb24"},
      {"rgb24rle24", "rgb24"},
      {"rgb24png", "rgb24"},
      {"rgb32", "rgb24"},
      {"rgb32bf", "rgb24"},
      {"rgb32bfdef", "rgb24"},
      {"rgb32-111110", "rgb24"},
      {"rgb32-xbgr", "rgb24"},
      {"rgb32h52", "rgb24"},
      {"rgb32fakealpha", "rgb24"},
      {"rgba32-1", "rgba32"},
      {"rgba32-2", "rgba32"},
      {"rgba32abf", "rgba32"},
      {"rgba32h56", "rgba32"},
      {"rgba64", "rgba32"},
  };
  for (const char* group : {"g", "q", "b"}) {
    for (const auto& file : Files(root / group)) {
      if (Lower(file.extension().string()) != ".bmp") continue;
      const std::string name = file.stem().string();
      std::vector<std::string> refs;
      if (name == "rgb24jpeg") {
        refs.push_back(Relative(html / "rgb24.jpg", corpus));
      } else {
        const auto alias = kShows.find(name);
        const std::string shown = alias == kShows.end() ? name : alias->second;
        if (IsFile(html / (shown + ".png")))
          refs.push_back(Relative(html / (shown + ".png"), corpus));
        for (const char* variant : {"-0", "-b"}) {
          const fs::path alt = html / (name + variant + ".png");
          if (IsFile(alt)) refs.push_back(Relative(alt, corpus));
        }
        if (name == "rgb32fakealpha") refs.push_back(Relative(html / "fakealpha.png", corpus));
      }
      if (!refs.empty()) {
        pairs.push_back({std::string("bmpsuite ") + group, Relative(file, corpus), refs});
      }
    }
  }
}

// Icon suites: mozilla's X.ico beside X.png; faint's X beside X-key.png; rust-ico's X.ico beside
// one X<w>x<h>.png per entry, of which the largest is the one a single-picture reading shows.
void IconSuites(const fs::path& corpus, std::vector<Pair>& pairs) {
  for (const auto& file : Files(corpus / "mozilla-ico-reftests", true)) {
    const std::string ext = Lower(file.extension().string());
    if (ext != ".ico" && ext != ".cur") continue;
    const fs::path ref = fs::path(file).replace_extension(".png");
    if (IsFile(ref))
      pairs.push_back({"icons (mozilla)", Relative(file, corpus), {Relative(ref, corpus)}});
  }
  for (const auto& file : Files(corpus / "faint-cursors-icons", true)) {
    const fs::path ref = file.parent_path() / (file.stem().string() + "-key.png");
    if (file.extension() != ".png" && IsFile(ref)) {
      pairs.push_back({"icons (faint)", Relative(file, corpus), {Relative(ref, corpus)}});
    }
  }
  const std::regex sized(R"((.*?)(\d+)x(\d+)\.png)");
  const auto rustFiles = Files(corpus / "rust-ico");
  for (const auto& file : rustFiles) {
    if (Lower(file.extension().string()) != ".ico") continue;
    fs::path best;
    long bestArea = 0;
    for (const auto& other : rustFiles) {
      std::smatch m;
      const std::string n = other.filename().string();
      if (!std::regex_match(n, m, sized) || m[1].str() != file.stem().string()) continue;
      const long area = std::stol(m[2].str()) * std::stol(m[3].str());
      if (area > bestArea) {
        bestArea = area;
        best = other;
      }
    }
    if (!best.empty())
      pairs.push_back({"icons (rust-ico)", Relative(file, corpus), {Relative(best, corpus)}});
  }
}

// Apple icons: rust-icns' files, each beside the PNG of its largest element (ic12 holds JPEG
// 2000).
void IcnsSuites(const fs::path& corpus, std::vector<Pair>& pairs) {
  static const std::pair<const char*, const char*> kShows[] = {
      {"ic07", "128x128"}, {"it32", "128x128"}, {"ic12", "64x64"},
      {"ic11", "32x32"},   {"icp5", "32x32"},   {"il32", "32x32"},
      {"icp4", "16x16"},   {"is32", "16x16"},   {"icm#", "icm#"},
  };
  const fs::path root = corpus / "rust-icns";
  for (const auto& [icns, png] : kShows) {
    const fs::path file = root / "icns" / (std::string(icns) + ".icns");
    const fs::path ref = root / "png" / (std::string(png) + ".png");
    if (IsFile(file) && IsFile(ref)) {
      pairs.push_back({"icns (rust-icns)", Relative(file, corpus), {Relative(ref, corpus)}});
    }
  }
}

// JPEG reference decodes: the jpeg-decoder reftests (X.jpg beside X.png). Wuffs' test data: its
// lossless siblings (BMP, PPM, PGM beside the PNG) hold the same pixels; its JPEGs are not paired,
// as their PNG siblings are not decodes of them. Wuffs' truncated files come with two decoders'
// guesses at the missing part; reading them is refused here, so those pairs count as right when
// refused.
void JpegSuites(const fs::path& corpus, std::vector<Pair>& pairs) {
  for (const auto& file : Files(corpus / "image-rs-jpeg-decoder/tests/reftest", true)) {
    if (Lower(file.extension().string()) != ".jpg") continue;
    const fs::path ref = fs::path(file).replace_extension(".png");
    if (IsFile(ref))
      pairs.push_back({"jpeg reftests", Relative(file, corpus), {Relative(ref, corpus)}});
  }
  const fs::path wuffs = corpus / "wuffs-testdata";
  for (const auto& file : Files(wuffs)) {
    const std::string ext = Lower(file.extension().string());
    const std::string stem = file.stem().string();
    if (stem.size() > 10 && stem.compare(stem.size() - 10, 10, ".truncated") == 0) {
      const std::string whole = stem.substr(0, stem.size() - 10);
      std::vector<std::string> refs;
      for (const char* by : {".decoded-by-djpeg.png", ".decoded-by-wuffs.png"}) {
        if (IsFile(wuffs / (stem + by))) refs.push_back(Relative(wuffs / (stem + by), corpus));
      }
      if (refs.empty() && IsFile(wuffs / (whole + ".png"))) {
        refs.push_back(Relative(wuffs / (whole + ".png"), corpus));
      }
      if (!refs.empty()) pairs.push_back({"wuffs truncated", Relative(file, corpus), refs, true});
      continue;
    }
    if (ext != ".bmp" && ext != ".ppm" && ext != ".pgm") continue;
    const fs::path ref = wuffs / (stem + ".png");
    if (IsFile(ref)) pairs.push_back({"wuffs", Relative(file, corpus), {Relative(ref, corpus)}});
  }
}

// image-rs: tests/reference/<path>.png is the decode of tests/images/<path>; animation frames
// other than the first are left out.
void ImageRs(const fs::path& corpus, std::vector<Pair>& pairs) {
  const fs::path root = corpus / "image-rs-image/tests";
  for (const auto& ref : Files(root / "reference", true)) {
    const std::string rel = ref.lexically_relative(root / "reference").generic_string();
    if (rel.find(".anim_") != std::string::npos || rel.size() < 5) continue;
    const fs::path source = root / "images" / rel.substr(0, rel.size() - 4);
    if (!IsFile(source)) continue;
    const std::string format = rel.substr(0, rel.find('/'));
    pairs.push_back({"image-rs " + format, Relative(source, corpus), {Relative(ref, corpus)}});
  }
}

// WebP: the gallery and regression files beside their decodes (an animation's first frame is
// its "-1" picture); the lossless test vectors, which all show one of two pictures; wuffs'
// lossless WebPs beside the PNG of the same picture.
void WebpSuites(const fs::path& corpus, std::vector<Pair>& pairs) {
  const fs::path gallery = corpus / "modern-formats/image-webp";
  for (const auto& file : Files(gallery / "images", true)) {
    if (Lower(file.extension().string()) != ".webp") continue;
    const fs::path rel = file.lexically_relative(gallery / "images");
    fs::path ref = gallery / "reference" / fs::path(rel).replace_extension(".png");
    if (!IsFile(ref))
      ref = gallery / "reference" / rel.parent_path() / (rel.stem().string() + "-1.png");
    if (IsFile(ref))
      pairs.push_back({"webp gallery", Relative(file, corpus), {Relative(ref, corpus)}});
  }
  const fs::path vectors = corpus / "modern-formats/libwebp-test-data";
  for (const auto& file : Files(vectors)) {
    const std::string name = file.filename().string();
    const char* picture = name.rfind("lossless_vec_1_", 0) == 0   ? "grid.png"
                          : name.rfind("lossless_vec_2_", 0) == 0 ? "peak.png"
                                                                  : nullptr;
    if (picture && IsFile(vectors / picture)) {
      pairs.push_back(
          {"webp vectors", Relative(file, corpus), {Relative(vectors / picture, corpus)}});
    }
  }
  const fs::path wuffs = corpus / "modern-formats/wuffs-testdata";
  for (const auto& file : Files(wuffs, true)) {
    const std::string name = file.filename().string();
    const auto at = name.find(".lossless.webp");
    if (at == std::string::npos || at + 14 != name.size()) continue;
    const fs::path ref = file.parent_path() / (name.substr(0, at) + ".png");
    if (IsFile(ref))
      pairs.push_back({"webp wuffs", Relative(file, corpus), {Relative(ref, corpus)}});
  }
}

// TIFF: wuffs' pictures beside the PNG of the same picture; libtiff's test pictures beside the
// PGM, PPM or PBM of the same pixels.
void TiffSuites(const fs::path& corpus, std::vector<Pair>& pairs) {
  for (const auto& file : Files(corpus / "modern-formats/wuffs-testdata")) {
    if (Lower(file.extension().string()) != ".tiff") continue;
    const fs::path ref = fs::path(file).replace_extension(".png");
    if (IsFile(ref))
      pairs.push_back({"tiff wuffs", Relative(file, corpus), {Relative(ref, corpus)}});
  }
  for (const auto& file : Files(corpus / "modern-formats/image-tiff/images")) {
    const std::string ext = Lower(file.extension().string());
    if (ext != ".tiff" && ext != ".tif") continue;
    for (const char* kind : {".pgm", ".ppm", ".pbm"}) {
      const fs::path ref = fs::path(file).replace_extension(kind);
      if (IsFile(ref)) {
        pairs.push_back({"tiff image-tiff", Relative(file, corpus), {Relative(ref, corpus)}});
      }
    }
  }
}

// GIF: the decoder test suite's <test>.conf names the expected frames; the first frame's picture
// is the reference, and a conf that expects no frame at all marks a file to be refused. Wuffs'
// grey GIF beside the PNG of the same picture (its colour GIFs are 256-colour reductions of their
// PNGs, not the same pixels); its file without any frame is to be refused.
void GifSuites(const fs::path& corpus, std::vector<Pair>& pairs) {
  const fs::path suite = corpus / "modern-formats/pygif-test-suite";
  for (const auto& conf : Files(suite)) {
    if (conf.extension() != ".conf") continue;
    std::ifstream in(conf);
    std::string line;
    std::string section;
    std::string input;
    std::string frames;
    std::string first;
    while (std::getline(in, line)) {
      const auto equals = line.find(" = ");
      if (line.rfind('[', 0) == 0) section = line;
      if (equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals);
      const std::string value = line.substr(equals + 3);
      if (key == "input") input = value;
      if (key == "frames") frames = value;
      if (section == "[frame0]" && (key == "pixels" || key == "image")) first = value;
    }
    const fs::path source = suite / input;
    if (input.empty() || !IsFile(source)) continue;
    // plain-text.gif holds an ordinary image after its plain-text block: the suite expects nothing
    // from decoders that stop at that block; here the image is read, so there is nothing to pair.
    if (frames.empty() && input == "plain-text.gif") continue;
    if (frames.empty()) {
      pairs.push_back({"gif pygif", Relative(source, corpus), {}, true});
      continue;
    }
    // The expected frames are kept as PNG beside their raw RGBA bytes.
    const fs::path ref = suite / fs::path(first).replace_extension(".png");
    if (IsFile(ref))
      pairs.push_back({"gif pygif", Relative(source, corpus), {Relative(ref, corpus)}});
  }
  const fs::path wuffs = corpus / "modern-formats/wuffs-testdata";
  const fs::path grey = wuffs / "bricks-gray.gif";
  if (IsFile(grey) && IsFile(wuffs / "bricks-gray.png")) {
    pairs.push_back(
        {"gif wuffs", Relative(grey, corpus), {Relative(wuffs / "bricks-gray.png", corpus)}});
  }
  const fs::path empty = wuffs / "artificial-gif/no-frames.gif";
  if (IsFile(empty)) pairs.push_back({"gif wuffs", Relative(empty, corpus), {}, true});
}

// JPEG XL: each conformance case's input beside its reference rendering (of an animation, the
// first frame of its APNG).
void JxlSuite(const fs::path& corpus, std::vector<Pair>& pairs) {
  const fs::path root = corpus / "modern-formats/jxl-conformance";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  std::vector<fs::path> cases;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (e.is_directory()) cases.push_back(e.path());
  }
  std::sort(cases.begin(), cases.end());
  for (const auto& folder : cases) {
    const fs::path source = folder / "input.jxl";
    if (!IsFile(source)) continue;
    for (const char* name : {"ref.png", "ref.apng"}) {
      if (IsFile(folder / name)) {
        pairs.push_back(
            {"jxl conformance", Relative(source, corpus), {Relative(folder / name, corpus)}});
        break;
      }
    }
  }
}

// The AVIF and HEIF suites, paired as the modern formats' index names them: Link-U's and
// pillow-heif's sources before lossy coding, the Xiph layers exactly. Their files made broken on
// purpose are listed without a reference, to be refused.
void IndexedSuites(const fs::path& corpus, std::vector<Pair>& pairs) {
  const fs::path root = corpus / "modern-formats";
  std::ifstream index(root / "INDEX.tsv");
  const std::map<std::string, std::string> suites = {
      {"avif-sample-images", "avif link-u"},
      {"av1-avif", "avif av1-avif"},
      {"pillow-heif", "heif pillow-heif"},
      {"libheif", "heif libheif"},
  };
  std::string line;
  while (std::getline(index, line)) {
    std::vector<std::string> column;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      column.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (column.size() < 10 || column[6] != "test") continue;
    const auto suite = suites.find(column[0].substr(0, column[0].find('/')));
    if (suite == suites.end()) continue;
    const std::string source = "modern-formats/" + column[0];
    if (column[7] == "yes") {
      Pair broken{suite->second + " broken", source, {}};
      broken.expectRefusal = true;
      pairs.push_back(broken);
      continue;
    }
    std::string reference = column[8];
    // Link-U codes its turned and mirrored kimono pictures with the mark that undoes the turn, so
    // they show the original; the PNG beside each is the coded picture (its readme says so).
    if (reference.find("/kimono.") != std::string::npos &&
        reference.find(".crop.") == std::string::npos) {
      reference = "avif-sample-images/kimono.png";
    }
    if (reference.empty() || !IsFile(root / reference)) continue;
    Pair pair{suite->second, source, {"modern-formats/" + reference}};
    pair.lossySource = column[9].rfind("exact", 0) != 0;
    pair.greyReference = source.find(".monochrome.") != std::string::npos;
    pairs.push_back(pair);
  }
}

}  // namespace

std::vector<Pair> FindPairs(const std::string& corpus) {
  std::vector<Pair> pairs;
  const fs::path root(corpus);
  PngSuite(root, pairs);
  BmpSuite(root, pairs);
  IconSuites(root, pairs);
  IcnsSuites(root, pairs);
  JpegSuites(root, pairs);
  ImageRs(root, pairs);
  WebpSuites(root, pairs);
  TiffSuites(root, pairs);
  GifSuites(root, pairs);
  JxlSuite(root, pairs);
  IndexedSuites(root, pairs);
  return pairs;
}

}  // namespace fexo::conformance
