// Glyphs on Linux: faces found through fontconfig, outlines from FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "platform/GlyphSource.h"

namespace tw::platform {

namespace {

// The project's font configuration, used instead of the machine's so that
// every build draws with the same faces: the Windows families the windows
// ask for, and the generic sans-serif that stands in for "Fixedsys", map to
// WenQuanYi Micro Hei first and DejaVu Sans for what it lacks (both Debian
// packages, fonts-wqy-microhei and fonts-dejavu-core). Micro Hei's Latin is
// about as narrow as the Windows faces, so "31℃~23℃" fits the outlook's
// 64 px boxes as it does there; DejaVu Sans is too wide for them.
constexpr const char* kConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <alias binding="same"><family>sans-serif</family>
    <prefer><family>WenQuanYi Micro Hei</family><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Tahoma</family>
    <prefer><family>WenQuanYi Micro Hei</family><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Fixedsys</family>
    <prefer><family>WenQuanYi Micro Hei</family><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>SimSun</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>宋体</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>Microsoft YaHei</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
</fontconfig>
)";

constexpr const char* kLatin = "DejaVu Sans";
constexpr const char* kChinese = "WenQuanYi Micro Hei";

struct FontFile {
  std::string path;
  int index = 0;
  bool bold = false;  // the file itself is bold
  friend bool operator<(const FontFile& a, const FontFile& b) {
    return std::tie(a.path, a.index, a.bold) < std::tie(b.path, b.index, b.bold);
  }
};

class FreeTypeGlyphSource final : public GlyphSource {
 public:
  FreeTypeGlyphSource() {
    FT_Init_FreeType(&library_);
    config_ = FcConfigCreate();
    if (config_ && (!FcConfigParseAndLoadFromMemory(
                        config_, reinterpret_cast<const FcChar8*>(kConfig), FcTrue) ||
                    !FcConfigBuildFonts(config_))) {
      FcConfigDestroy(config_);
      config_ = nullptr;
    }
  }

  ~FreeTypeGlyphSource() override {
    // A face's sizes go with it.
    for (auto& [file, ft] : files_)
      if (ft) FT_Done_Face(ft);
    if (config_) FcConfigDestroy(config_);
    if (library_) FT_Done_FreeType(library_);
  }

  FaceId face(const std::string& family, bool bold, float sizePx) override {
    const int size64 = static_cast<int>(std::lround(std::clamp(sizePx, 1.f, 500.f) * 64));
    auto key = std::make_tuple(family, bold, size64);
    if (auto it = requests_.find(key); it != requests_.end()) return it->second;
    FaceId primary = open(match(family, bold, 0), bold, size64);
    // Fallbacks in order: the pinned Latin face, then the pinned Chinese face.
    for (const char* name : {kLatin, kChinese}) {
      FaceId fb = open(match(name, bold, 0), bold, size64);
      if (fb >= 0 && fb != primary && primary >= 0) {
        auto& list = faces_[primary].fallbacks;
        if (std::find(list.begin(), list.end(), fb) == list.end()) list.push_back(fb);
      }
      if (primary < 0) primary = fb;
    }
    if (primary < 0) primary = emptyFace(size64);
    requests_.emplace(key, primary);
    return primary;
  }

  FaceMetrics metrics(FaceId id) override {
    if (!valid(id)) return {};
    return faces_[id].metrics;
  }

  Glyph glyph(FaceId id, char32_t ch) override {
    if (!valid(id)) return {id, 0};
    Face& f = faces_[id];
    if (f.ft) {
      if (FT_UInt g = usableIndex(f.ft, ch)) return {id, g};
    }
    for (FaceId fb : f.fallbacks)
      if (faces_[fb].ft)
        if (FT_UInt g = usableIndex(faces_[fb].ft, ch)) return {fb, g};
    // Any other face of the machine that has the character, asked once per character.
    if (auto it = f.extra.find(ch); it != f.extra.end()) return it->second;
    Glyph result{id, 0};
    const FaceId other = open(match(nullptr, f.boldRequested, ch), f.boldRequested, f.size64);
    if (valid(other) && faces_[other].ft)
      if (FT_UInt g = usableIndex(faces_[other].ft, ch)) result = {other, g};
    faces_[id].extra.emplace(ch, result);
    return result;
  }

  float advance(Glyph g) override {
    if (!valid(g.face) || !faces_[g.face].ft) return 0;
    Face& f = faces_[g.face];
    if (!load(f, g.index)) return 0;
    return static_cast<float>(f.ft->glyph->linearHoriAdvance) / 65536.f + f.embolden / 64.f;
  }

  bool outline(Glyph g, GlyphOutline& out) override {
    out.clear();
    if (!valid(g.face) || !faces_[g.face].ft) return false;
    Face& f = faces_[g.face];
    if (!load(f, g.index)) return false;
    FT_GlyphSlot slot = f.ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (f.embolden) FT_Outline_Embolden(&slot->outline, f.embolden);
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
      auto* o = static_cast<GlyphOutline*>(user);
      o->ops.push_back(GlyphOutline::Op::Move);
      push(o, to);
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      auto* o = static_cast<GlyphOutline*>(user);
      o->ops.push_back(GlyphOutline::Op::Line);
      push(o, to);
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
      auto* o = static_cast<GlyphOutline*>(user);
      o->ops.push_back(GlyphOutline::Op::Quad);
      push(o, c);
      push(o, to);
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
      auto* o = static_cast<GlyphOutline*>(user);
      o->ops.push_back(GlyphOutline::Op::Cubic);
      push(o, c1);
      push(o, c2);
      push(o, to);
      return 0;
    };
    if (FT_Outline_Decompose(&slot->outline, &funcs, &out)) {
      out.clear();
      return false;
    }
    return !out.ops.empty();
  }

 private:
  struct Face {
    FT_Face ft = nullptr;    // shared by every size of the file (files_)
    FT_Size size = nullptr;  // this face's size object of it
    int size64 = 0;
    bool boldRequested = false;
    FT_Pos embolden = 0;  // 26.6 strength when the face has no bold of its own
    FaceMetrics metrics;
    std::vector<FaceId> fallbacks;
    std::map<char32_t, Glyph> extra;
  };

  // The glyph of a character in a face, or 0. Some faces map a character
  // to an empty glyph (WenQuanYi Micro Hei's "℃"); for anything but a blank
  // that counts as missing, so the next face supplies it.
  static FT_UInt usableIndex(FT_Face face, char32_t ch) {
    const FT_UInt g = FT_Get_Char_Index(face, ch);
    if (g == 0 || ch == U' ' || ch == 0x3000 || ch == 0xA0 || ch < 0x21) return g;
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_SCALE)) return 0;
    const FT_GlyphSlot slot = face->glyph;
    return slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours == 0 ? 0 : g;
  }

  static void push(GlyphOutline* o, const FT_Vector* v) {
    o->coords.push_back(static_cast<float>(v->x) / 64.f);
    o->coords.push_back(-static_cast<float>(v->y) / 64.f);
  }

  bool valid(FaceId id) const { return id >= 0 && static_cast<size_t>(id) < faces_.size(); }

  // The glyph of the face at its own size in the file's glyph slot.
  static bool load(Face& f, FT_UInt index) {
    if (FT_Activate_Size(f.size)) return false;
    return FT_Load_Glyph(f.ft, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
  }

  // FreeType reads a font file through this stream: the bytes of the
  // tables and glyphs it needs, when it needs them, with pread. Mapping the
  // file instead would keep every page a glyph touched resident, and the
  // pages around it (a Chinese face spreads its glyphs over megabytes).
  static unsigned long readFile(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                unsigned long count) {
    if (count == 0) return offset > stream->size ? 1 : 0;  // a seek: 0 is success
    const int fd = static_cast<int>(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
      const ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<unsigned long>(n);
    }
    return done;
  }
  static void closeFile(FT_Stream stream) { ::close(static_cast<int>(stream->descriptor.value)); }

  // The one FreeType face of a font file (and index), opened at its first
  // use: every size of every window shares it and its one open file.
  FT_Face fileFace(const FontFile& file) {
    const auto key = std::make_pair(file.path, file.index);
    if (auto it = files_.find(key); it != files_.end()) return it->second;
    FT_Face ft = nullptr;
    const int fd = library_ ? ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
      auto stream = std::make_unique<FT_StreamRec>();
      stream->size = static_cast<unsigned long>(st.st_size);
      stream->descriptor.value = fd;
      stream->read = readFile;
      stream->close = closeFile;
      FT_Open_Args args{};
      args.flags = FT_OPEN_STREAM;
      args.stream = stream.get();
      // FreeType closes the stream (and the file) with the face, also when
      // the opening fails.
      if (FT_Open_Face(library_, &args, file.index, &ft) || !FT_IS_SCALABLE(ft)) {
        if (ft) FT_Done_Face(ft);
        ft = nullptr;
      }
      streams_.push_back(std::move(stream));
    } else if (fd >= 0) {
      ::close(fd);
    }
    files_.emplace(key, ft);
    return ft;
  }

  // The best file for a family (or, with `family` null, for a character).
  std::optional<FontFile> match(const char* family, bool bold, char32_t ch) {
    return match(family ? std::string(family) : std::string(), bold, ch);
  }
  // Fontconfig is asked once for each family (or character) and weight,
  // whatever the size and the window.
  std::optional<FontFile> match(const std::string& family, bool bold, char32_t ch) {
    const auto key = std::make_tuple(family, bold, ch);
    if (auto it = matches_.find(key); it != matches_.end()) return it->second;
    auto file = ask(family, bold, ch);
    matches_.emplace(key, file);
    return file;
  }
  std::optional<FontFile> ask(const std::string& family, bool bold, char32_t ch) const {
    if (!config_) return std::nullopt;
    FcPattern* pat = FcPatternCreate();
    if (!family.empty())
      FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(kLatin));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(kChinese));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcCharSet* cs = nullptr;
    if (ch) {
      cs = FcCharSetCreate();
      FcCharSetAddChar(cs, ch);
      FcPatternAddCharSet(pat, FC_CHARSET, cs);
    }
    FcConfigSubstitute(config_, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* font = FcFontMatch(config_, pat, &result);
    std::optional<FontFile> file;
    if (font) {
      FcChar8* path = nullptr;
      int index = 0, weight = FC_WEIGHT_REGULAR;
      FcBool scalable = FcFalse;
      FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
      if (FcPatternGetString(font, FC_FILE, 0, &path) == FcResultMatch && scalable) {
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        file = FontFile{reinterpret_cast<const char*>(path), index, weight >= FC_WEIGHT_DEMIBOLD};
      }
      FcPatternDestroy(font);
    }
    if (cs) FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    return file;
  }

  FaceId open(const std::optional<FontFile>& file, bool bold, int size64) {
    if (!file) return -1;
    auto key = std::make_tuple(*file, bold, size64);
    if (auto it = opened_.find(key); it != opened_.end()) return it->second;
    FT_Face ft = fileFace(*file);
    FT_Size size = nullptr;
    if (!ft || FT_New_Size(ft, &size) || FT_Activate_Size(size) ||
        FT_Set_Char_Size(ft, 0, size64, 72, 72)) {
      opened_.emplace(key, -1);
      return -1;
    }
    Face f;
    f.ft = ft;
    f.size = size;
    f.size64 = size64;
    f.boldRequested = bold;
    // Faces without a bold of their own are emboldened by a 24th of the
    // size (as FreeType's synthetic bold), but at least half a pixel so
    // that small text still reads as bold.
    if (bold && !file->bold) f.embolden = std::max<FT_Pos>(32, size64 / 24);
    const float scale = static_cast<float>(size64) / 64.f / static_cast<float>(ft->units_per_EM);
    f.metrics.ascent = static_cast<float>(ft->ascender) * scale;
    f.metrics.descent = -static_cast<float>(ft->descender) * scale;
    f.metrics.lineHeight = f.metrics.ascent + f.metrics.descent;
    f.metrics.underlineOffset = -static_cast<float>(ft->underline_position) * scale;
    f.metrics.underlineThickness =
        std::max(1.f, static_cast<float>(ft->underline_thickness) * scale);
    faces_.push_back(std::move(f));
    const FaceId id = static_cast<FaceId>(faces_.size() - 1);
    opened_.emplace(key, id);
    return id;
  }

  // Without any font a face still exists, with plausible metrics and no glyphs.
  FaceId emptyFace(int size64) {
    Face f;
    f.size64 = size64;
    const float px = static_cast<float>(size64) / 64.f;
    f.metrics = {px * 0.9f, px * 0.25f, px * 1.15f, px * 0.1f, 1.f};
    faces_.push_back(std::move(f));
    return static_cast<FaceId>(faces_.size() - 1);
  }

  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  std::vector<Face> faces_;
  std::map<std::tuple<std::string, bool, int>, FaceId> requests_;
  std::map<std::tuple<FontFile, bool, int>, FaceId> opened_;
  std::map<std::pair<std::string, int>, FT_Face> files_;
  std::vector<std::unique_ptr<FT_StreamRec>> streams_;  // outlive their faces
  std::map<std::tuple<std::string, bool, char32_t>, std::optional<FontFile>> matches_;
};

}  // namespace

std::unique_ptr<GlyphSource> createGlyphSource() { return std::make_unique<FreeTypeGlyphSource>(); }

}  // namespace tw::platform
