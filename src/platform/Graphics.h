// The framework's graphics: pictures, PNG images, bitmaps and the canvas that draws on them.
//
// Every graphic is a thin wrapper over a QImage, so code whose own logic is pixel work reaches the
// pixels through Image(). PNG images are held as non-premultiplied 32-bit ARGB, so colour bytes
// survive even where alpha is 0; they come from and go to the core's plain pixel buffers, which
// read and write the PNG files. None of this needs a QGuiApplication; only text drawing needs
// fonts.
#pragma once

#include <QImage>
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

// 0x00BBGGRR as the framework stores colours.
using TColor = uint32_t;
inline TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

class TGraphic;

// Draws on an image it does not own.
class TCanvas {
 public:
  explicit TCanvas(QImage* target) : target_(target) {}

  TColor BrushColor() const { return brush_; }
  void SetBrushColor(TColor color) { brush_ = color; }

  // Draws `graphic` with its top-left corner at (x, y), blending its transparency.
  void Draw(int x, int y, const TGraphic& graphic);
  // Draws `graphic` scaled into `rect`, blending its transparency.
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  // Copies the colour values of `source`'s `sourceRect` into `dest`, without blending: the
  // source's transparency is ignored. Parts of either rectangle outside its image are skipped.
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
  // Fills `rect` with the brush colour, opaque.
  void FillRect(const TRect& rect);

  TColor Pixel(int x, int y) const;
  QImage* Target() const { return target_; }

 private:
  QImage* target_;
  TColor brush_ = 0xFFFFFF;
};

class TGraphic {
 public:
  virtual ~TGraphic() = default;

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  bool Empty() const { return image_.isNull(); }
  // Whether the graphic carries transparency that drawing blends.
  virtual bool Transparent() const { return false; }

  const QImage& Image() const { return image_; }
  QImage& Image() { return image_; }
  TCanvas& Canvas() { return canvas_; }
  const TCanvas& Canvas() const { return canvas_; }

  virtual std::unique_ptr<TGraphic> Clone() const = 0;

 protected:
  TGraphic() = default;
  TGraphic(const TGraphic& other) : image_(other.image_) {}
  TGraphic& operator=(const TGraphic& other) {
    image_ = other.image_;
    return *this;
  }

  QImage image_;

 private:
  TCanvas canvas_{&image_};
};

class TPngImage : public TGraphic {
 public:
  TPngImage() = default;
  explicit TPngImage(const Pixels& pixels) { SetPixels(pixels); }
  TPngImage(const TPngImage& other) = default;
  TPngImage& operator=(const TPngImage& other) = default;

  bool Transparent() const override { return has_alpha_; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TPngImage>(*this); }

  // Decodes the PNG file at the start of `bytes`; whatever follows its IEND chunk is ignored.
  // Raises Exception when the bytes are not a PNG image.
  void LoadFromBytes(std::string_view bytes);
  // The image as a PNG file; with alpha only when it carries transparency. Empty for no image.
  std::string SaveToBytes() const;

  // Takes over `image` (any format); it carries transparency when the image has an alpha channel.
  void SetImage(const QImage& image);
  // Takes over the pixels; it carries transparency when they have alpha.
  void SetPixels(const Pixels& pixels);
  Pixels ToPixels() const;
  // Every pixel keeps its colour and becomes opaque.
  void RemoveTransparency();
  // The image's top `rows` rows.
  TPngImage Cropped(int rows) const;

 private:
  bool has_alpha_ = false;
};

enum class TPixelFormat { pf8bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
 public:
  explicit TBitmap(TPixelFormat format = TPixelFormat::pf32bit) : format_(format) {}
  TBitmap(const TBitmap& other) = default;
  TBitmap& operator=(const TBitmap& other) = default;

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  // A new size keeps the pixels of the overlap; new pixels are black.
  void SetSize(int width, int height);
  bool Transparent() const override { return format_ == TPixelFormat::pf32bit; }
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
