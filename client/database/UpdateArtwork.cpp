#include "client/database/UpdateArtwork.h"

#include <cmath>
#include <cstdlib>

namespace velm {
namespace {

constexpr int kGradientSteps = 128;
enum Ink : uint8_t {
  kShieldEdge = kGradientSteps,
  kShieldFace,
  kDiskSide,
  kDiskTop,
  kDiskLine,
  kArrow,
  kArrowEdge,
  kSpark,
};

constexpr int kCenter = kArtworkWidth / 2;

// The shield: straight sides, then narrowing to a point; `inset` shrinks it.
bool InShield(int x, int y, int inset) {
  const int top = 34 + inset, shoulder = 100, tip = 156 - inset * 2;
  const double half = 42.0 - inset;
  if (y < top || y > tip) return false;
  const double dx = std::abs(x - kCenter);
  // A slight dip in the middle of the top edge.
  if (y < top + 6 && y - top < 6.0 * (1.0 - dx / half)) return false;
  if (y <= shoulder) return dx <= half;
  return dx <= half * (tip - y) / double(tip - shoulder);
}

bool InEllipse(int x, int y, int cx, int cy, double rx, double ry) {
  const double u = (x - cx) / rx, v = (y - cy) / ry;
  return u * u + v * v <= 1.0;
}

// The database: three stacked disks.
int DiskInk(int x, int y) {
  constexpr int top = 62, bottom = 112;
  constexpr double rx = 23, ry = 7;
  if (InEllipse(x, y, kCenter, top, rx, ry))
    return InEllipse(x, y, kCenter, top, rx - 2, ry - 2) ? kDiskTop : kDiskLine;
  const bool body = std::abs(x - kCenter) <= rx && y >= top && y <= bottom;
  if (!body && !InEllipse(x, y, kCenter, bottom, rx, ry)) return -1;
  for (const int seam : {top + 17, top + 34, bottom}) {
    if (y >= seam && InEllipse(x, y, kCenter, seam, rx, ry) && !InEllipse(x, y + 2, kCenter, seam, rx, ry)) {
      return kDiskLine;
    }
  }
  return kDiskSide;
}

// A downward arrow under the shield.
int ArrowInk(int x, int y) {
  const int dx = std::abs(x - kCenter);
  const bool shaft = y >= 168 && y < 192 && dx <= 7;
  const bool head = y >= 192 && y <= 214 && dx <= (214 - y) * 20 / 22;
  if (!shaft && !head) return -1;
  const bool inner = (y >= 170 && y < 193 && dx <= 5) || (y >= 193 && y <= 211 && dx <= (211 - y) * 17 / 22);
  return inner ? kArrow : kArrowEdge;
}

}  // namespace

IndexedPicture DrawUpdateArtwork() {
  IndexedPicture picture;
  picture.width = kArtworkWidth;
  picture.height = kArtworkHeight;
  // Night blue at the top to sea green at the bottom.
  for (int i = 0; i < kGradientSteps; ++i) {
    const double t = i / double(kGradientSteps - 1);
    picture.palette.push_back({static_cast<uint8_t>(12 + t * 10), static_cast<uint8_t>(36 + t * 92),
                               static_cast<uint8_t>(92 + t * 48)});
  }
  picture.palette.push_back({236, 242, 250});  // shield edge
  picture.palette.push_back({40, 92, 160});    // shield face
  picture.palette.push_back({208, 222, 240});  // disk side
  picture.palette.push_back({250, 252, 255});  // disk top
  picture.palette.push_back({24, 56, 110});    // disk line
  picture.palette.push_back({96, 200, 96});    // arrow
  picture.palette.push_back({236, 242, 250});  // arrow edge
  picture.palette.push_back({120, 170, 210});  // spark
  picture.palette.resize(256);

  picture.pixels.resize(static_cast<std::size_t>(kArtworkWidth) * kArtworkHeight);
  for (int y = 0; y < kArtworkHeight; ++y) {
    for (int x = 0; x < kArtworkWidth; ++x) {
      int ink = y * (kGradientSteps - 1) / (kArtworkHeight - 1);
      // Faint diagonal rays behind the shield.
      if ((x + y) % 23 == 0 && y < 160) ink = kSpark;
      if (InShield(x, y, 0)) ink = InShield(x, y, 3) ? kShieldFace : kShieldEdge;
      if (const int disk = DiskInk(x, y); disk >= 0) ink = disk;
      if (const int arrow = ArrowInk(x, y); arrow >= 0) ink = arrow;
      picture.pixels[static_cast<std::size_t>(y) * kArtworkWidth + x] = static_cast<uint8_t>(ink);
    }
  }
  return picture;
}

}  // namespace velm
