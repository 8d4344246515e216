// The framework's graphics: pictures, PNG images, bitmaps and the canvas that draws on them.
//
// Every graphic holds its pixels as a core pixel buffer (`Pixels`, 0xAARRGGBB words, straight
// alpha), and the canvas draws on such buffers with plain loops, so the same drawing serves every
// front end; a window turns a finished buffer into its own kind of image where it paints. Text is
// not drawn here: each window draws its labels itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Pixels.h"
#include "platform/String.h"

namespace platform {

// Left, top, right and bottom; right and bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom) {
  return {left, top, right, bottom};
}

inline bool IsEmpty(const TRect& rect) {
  return rect.Width() <= 0 || rect.Height() <= 0;
}
// Whether the two share a pixel.
inline bool Intersects(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}
// The part of `rect` inside a surface of `width` x `height`.
TRect Clipped(const TRect& rect, int width, int height);
// The smallest rectangle around both; an empty one adds nothing.
TRect Joined(const TRect& a, const TRect& b);

// 0x00BBGGRR as the framework stores colours.
using TColor = uint32_t;
inline TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

class TGraphic;

// The formats a bitmap holds, all in 32-bit words: pf32bit keeps straight alpha; pf24bit is
// opaque (alpha 0xFF); pf8bit is opaque grey, its one grey value in all three colour bytes.
enum class TPixelFormat { pf8bit, pf24bit, pf32bit };

// Draws on a pixel buffer it does not own; what it writes is held in the buffer's format.
class TCanvas {
 public:
  explicit TCanvas(Pixels* target, const TPixelFormat* format = nullptr)
      : target_(target), format_(format) {}

  TColor BrushColor() const { return brush_; }
  void SetBrushColor(TColor color) { brush_ = color; }

  // Draws `graphic` with its top-left corner at (x, y): blended (straight-alpha source-over) when
  // it is transparent, copied when it is opaque.
  void Draw(int x, int y, const TGraphic& graphic);
  // Draws `graphic` scaled into `rect` (each target pixel takes the source pixel under its
  // centre), blended or copied as Draw does. An empty rectangle draws nothing.
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  // Draws the surface `surface` (a control's painting) with its top-left corner at (x, y), only
  // within `clip`: blended where it carries alpha, copied where it does not.
  void DrawSurface(int x, int y, const Pixels& surface, const TRect& clip);
  // Copies the colour values of `source`'s `sourceRect` into `dest`, scaled to it, without
  // blending: the source's transparency is ignored. Parts of either rectangle outside its image
  // are skipped.
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
  // Fills `rect` with the brush colour, opaque.
  void FillRect(const TRect& rect);
  // Every pixel becomes transparent black (black in an opaque format).
  void Clear();

  // The colour at (x, y); 0 (black) outside the target.
  TColor Pixel(int x, int y) const;
  Pixels* Target() const { return target_; }

 private:
  TPixelFormat Format() const { return format_ ? *format_ : TPixelFormat::pf32bit; }
  void DrawScaled(const TRect& rect, const TGraphic& graphic);

  Pixels* target_;
  const TPixelFormat* format_;
  TColor brush_ = 0xFFFFFF;
};

class TGraphic {
 public:
  virtual ~TGraphic() = default;

  int Width() const { return surface_.Width; }
  int Height() const { return surface_.Height; }
  bool Empty() const { return surface_.Empty(); }
  // Whether the graphic carries transparency that drawing blends.
  bool Transparent() const { return surface_.HasAlpha; }

  // The pixels, for code whose own logic is pixel work. Writing them keeps the size.
  const Pixels& Surface() const { return surface_; }
  Pixels& Surface() { return surface_; }
  TCanvas& Canvas() { return canvas_; }
  const TCanvas& Canvas() const { return canvas_; }

  virtual std::unique_ptr<TGraphic> Clone() const = 0;

 protected:
  explicit TGraphic(const TPixelFormat* format = nullptr) : canvas_(&surface_, format) {}
  TGraphic(const TGraphic& other, const TPixelFormat* format = nullptr)
      : surface_(other.surface_), canvas_(&surface_, format) {}
  TGraphic& operator=(const TGraphic& other) {
    surface_ = other.surface_;
    return *this;
  }

  Pixels surface_;

 private:
  TCanvas canvas_;
};

class TPngImage : public TGraphic {
 public:
  TPngImage() = default;
  explicit TPngImage(const Pixels& pixels) { SetPixels(pixels); }
  TPngImage(const TPngImage& other) = default;
  TPngImage& operator=(const TPngImage& other) = default;

  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TPngImage>(*this); }

  // Decodes the PNG file at the start of `bytes`; whatever follows its IEND chunk is ignored.
  // Raises Exception when the bytes are not a PNG image.
  void LoadFromBytes(std::string_view bytes);
  // The image as a PNG file; with alpha only when it carries transparency. Empty for no image.
  std::string SaveToBytes() const;

  // Takes over the pixels (straight alpha); it carries transparency when they have alpha.
  void SetPixels(const Pixels& pixels);
  const Pixels& ToPixels() const { return surface_; }
  // Every pixel keeps its colour and becomes opaque.
  void RemoveTransparency();
  // The image's top `rows` rows.
  TPngImage Cropped(int rows) const;
};

class TBitmap : public TGraphic {
 public:
  explicit TBitmap(TPixelFormat format = TPixelFormat::pf32bit);
  TBitmap(const TBitmap& other) : TGraphic(other, &format_), format_(other.format_) {}
  TBitmap& operator=(const TBitmap& other);

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the pixels: to pf24bit they become opaque, to pf8bit opaque grey.
  void SetPixelFormat(TPixelFormat format);
  // A new size keeps the pixels of the overlap; new pixels are black (transparent in pf32bit).
  void SetSize(int width, int height);
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }

 private:
  TPixelFormat format_;
};

// Holds one graphic, or none; tells its owner when it changes.
class TPicture {
 public:
  TPicture() = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  TGraphic* Graphic() const { return graphic_.get(); }
  // The held PNG image, or none when the picture is empty or holds another kind of graphic.
  TPngImage* Png() const { return dynamic_cast<TPngImage*>(graphic_.get()); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  bool Empty() const { return !graphic_ || graphic_->Empty(); }

  // Copies the other picture's graphic (none for an absent or empty picture); fires OnChange.
  void Assign(const TPicture* other);
  // Holds a copy of `graphic`; fires OnChange.
  void Assign(const TGraphic& graphic);
  void Clear();

  std::function<void(TPicture* sender)> OnChange;

 private:
  void Changed();

  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace platform
