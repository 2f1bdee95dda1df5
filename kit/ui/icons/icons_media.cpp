// Audio and media.
#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// Points left as stored, which is the SkipBack direction. SkipForward gets it through kMirrorX.
constexpr std::array<Vec2, 3> kSkipHead{{{14.5f, 4.6f}, {7.5f, 10.0f}, {14.5f, 15.4f}}};

// The bar's ends go through the same xf as the triangle, so the bar stays in front of the tip when
// the icon is mirrored. It spans 4.6 to 15.4, the triangle's full height.
void skip(IconCanvas& c, const Xf& xf) {
  icon_polygon_outline(c, apply(xf, kSkipHead), 0.8f);
  bar(c, xf({4.6f, 4.6f}), xf({4.6f, 15.4f}), 1.6f);
}

constexpr std::array<Vec2, 3> kRewindA{{{9.6f, 5.0f}, {3.0f, 10.0f}, {9.6f, 15.0f}}};
// kRewindA moved right by 7.4: 3.0 + 7.4 = 10.4 and 9.6 + 7.4 = 17.0. Together the two cover 3 to
// 17, evenly about x 10.
constexpr std::array<Vec2, 3> kRewindB{{{17.0f, 5.0f}, {10.4f, 10.0f}, {17.0f, 15.0f}}};

void rewind(IconCanvas& c, const Xf& xf) {
  icon_polygon_outline(c, apply(xf, kRewindA), 0.8f);
  icon_polygon_outline(c, apply(xf, kRewindB), 0.8f);
}

// The lower rail and its head are the upper ones turned by half a circle about (10, 10): (16, 7)
// becomes (4, 13). Edit both halves alike. The rails at y 7 and 13 leave room between them for
// RepeatOnce's short bar.
void repeat(IconCanvas& c) {
  icon_polyline(c, {{3.5, 10.5}, {3.5, 7}, {16, 7}});
  icon_polyline(c, {{13.4, 4.4}, {16, 7}, {13.4, 9.6}});
  icon_polyline(c, {{16.5, 9.5}, {16.5, 13}, {4, 13}});
  icon_polyline(c, {{6.6, 10.4}, {4, 13}, {6.6, 15.6}});
}

// The wide end of the cone is at x 10.2. The volume icons centre their waves there, so the two
// must move together.
void speaker(IconCanvas& c) {
  icon_polygon_outline(c, {{3, 7.4}, {6.2, 7.4}, {10.2, 3.8}, {10.2, 16.2}, {6.2, 12.6}, {3, 12.6}},
                       0.6f);
}

// Angles from 0 to pi trace the lower half of a circle because y grows downwards. The cradle's
// lowest point is 9.6 + 5.0 = 14.6, and the stem starts just below it at 14.8.
void mic(IconCanvas& c) {
  icon_rect_outline(c, {7.4f, 2.8f}, {12.6f, 12.2f}, 3.0f);
  icon_arc(c, {10, 9.6f}, 5.0f, 0.0f, kIconPi, 12);
  bar(c, {10, 14.8f}, {10, 17.2f});
}

}  // namespace

// Tells the caller by its result whether id was one of these icons. Opposite directions share a
// helper and differ by the transform, while the muted or repeated variants draw the plain icon
// first and add marks on top.
bool paint_icons_media(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::SlidersVertical):
      bar(c, {5, 3}, {5, 17});
      bar(c, {10, 3}, {10, 17});
      bar(c, {15, 3}, {15, 17});
      // Each handle is 3.6 long and centred on its track, for example 3.2 to 6.8 around x 5.
      bar(c, {3.2f, 12.3f}, {6.8f, 12.3f});
      bar(c, {8.2f, 6.9f}, {11.8f, 6.9f});
      bar(c, {13.2f, 10.3f}, {16.8f, 10.3f});
      return true;
    case id_of(K::SlidersHorizontal):
      bar(c, {3, 5}, {17, 5});
      bar(c, {3, 10}, {17, 10});
      bar(c, {3, 15}, {17, 15});
      icon_dot(c, {7, 5}, 1.9f);
      icon_dot(c, {13, 10}, 1.9f);
      icon_dot(c, {9, 15}, 1.9f);
      return true;
    // The braces give the table its own scope. Without them the later case labels would jump over
    // its initialisation, which C++ rejects.
    case id_of(K::Waveform): {
      constexpr float kHalf[] = {1.4f, 3.6f, 6.2f, 4.2f, 2.2f, 5.2f, 1.4f};
      // The bound must match the table's seven entries. Bars go from x 3.2 to 3.2 + 6 * 2.27 =
      // 16.82 and reach equally far above and below y 10: the third stands at x 7.74 from 3.8 to
      // 16.2.
      for (int i = 0; i < 7; ++i) {
        const float x = 3.2f + 2.27f * static_cast<float>(i);
        bar(c, {x, 10 - kHalf[i]}, {x, 10 + kHalf[i]});
      }
      return true;
    }
    case id_of(K::Spectrum): {
      // These are top edges measured downwards, so a smaller value makes a taller bar. With the
      // base at 16.5, the entry 4 gives a height of 12.5 and the entry 12 gives 4.5.
      constexpr float kTop[] = {11.0f, 6.0f, 4.0f, 8.0f, 12.0f};
      for (int i = 0; i < 5; ++i) {
        const float x = 4.0f + 3.0f * static_cast<float>(i);
        bar(c, {x, kTop[i]}, {x, 16.5f}, 1.75f);
      }
      return true;
    }
    case id_of(K::Play):
      icon_polygon_fill(c, {{6, 3.9}, {16.2, 10}, {6, 16.1}}, 1.15f);
      return true;
    case id_of(K::Pause):
      // The bars are 3 wide and 3 apart, centred on x 10.
      icon_rect_fill(c, {5.5f, 4.5f}, {8.5f, 15.5f}, 1.2f);
      icon_rect_fill(c, {11.5f, 4.5f}, {14.5f, 15.5f}, 1.2f);
      return true;
    case id_of(K::Stop):
      icon_rect_fill(c, {5, 5}, {15, 15}, 2.2f);
      return true;
    case id_of(K::Record):
      icon_dot(c, {10, 10}, 4.6f);
      ring(c);
      return true;
    case id_of(K::SkipBack):
      skip(c, kIdentity);
      return true;
    case id_of(K::SkipForward):
      skip(c, kMirrorX);
      return true;
    case id_of(K::Rewind):
      rewind(c, kIdentity);
      return true;
    case id_of(K::FastForward):
      rewind(c, kMirrorX);
      return true;
    case id_of(K::Repeat):
      repeat(c);
      return true;
    case id_of(K::RepeatOnce):
      repeat(c);
      bar(c, {10, 8.9f}, {10, 11.1f});
      return true;
    case id_of(K::Shuffle):
      icon_polyline(c, {{3, 5.5}, {6.5, 5.5}, {13, 14.5}, {16.5, 14.5}});
      icon_polyline(c, {{3, 14.5}, {6.5, 14.5}, {13, 5.5}, {16.5, 5.5}});
      icon_polyline(c, {{14.2, 3.2}, {16.5, 5.5}, {14.2, 7.8}});
      icon_polyline(c, {{14.2, 12.2}, {16.5, 14.5}, {14.2, 16.8}});
      return true;
    case id_of(K::Music):
      icon_polyline(c, {{7.5, 14.5}, {7.5, 4.4}, {16, 3}, {16, 13}});
      // The note heads touch their stems: 5.6 + 1.9 = 7.5 and 14.1 + 1.9 = 16. A new radius has to
      // move the centres too.
      icon_circle(c, {5.6f, 14.6f}, 1.9f);
      icon_circle(c, {14.1f, 13.1f}, 1.9f);
      return true;
    case id_of(K::VolumeHigh):
      speaker(c);
      // Both waves span 0.9 radians, about 52 degrees, above and below the horizontal. Radii 3.2
      // and 6.2 bring them to x 13.4 and 16.4.
      icon_arc(c, {10.2f, 10}, 3.2f, -0.9f, 0.9f, 8);
      icon_arc(c, {10.2f, 10}, 6.2f, -0.9f, 0.9f, 12);
      return true;
    case id_of(K::VolumeLow):
      speaker(c);
      icon_arc(c, {10.2f, 10}, 3.2f, -0.9f, 0.9f, 8);
      return true;
    case id_of(K::VolumeMute):
      speaker(c);
      bar(c, {13, 7.6f}, {17.2f, 12.4f});
      bar(c, {17.2f, 7.6f}, {13, 12.4f});
      return true;
    case id_of(K::Mic):
      mic(c);
      return true;
    case id_of(K::MicOff):
      mic(c);
      bar(c, {3.5f, 3.5f}, {16.5f, 16.5f});
      return true;
    case id_of(K::Headphones):
      // The band is the upper half circle, ending at 10 - 6.6 = 3.4 and 10 + 6.6 = 16.6 on y 11,
      // exactly the outer top corners of the two cups.
      icon_arc(c, {10, 11}, 6.6f, kIconPi, 2.0f * kIconPi, 16);
      icon_rect_outline(c, {3.4f, 11}, {6.6f, 16.6f}, 1.2f);
      icon_rect_outline(c, {13.4f, 11}, {16.6f, 16.6f}, 1.2f);
      return true;
    case id_of(K::Speaker):
      icon_rect_outline(c, {4.4f, 2.8f}, {15.6f, 17.2f}, 2.0f);
      icon_circle(c, {10, 12}, 3.0f);
      icon_dot(c, {10, 6}, 1.0f);
      return true;
    case id_of(K::Piano):
      icon_rect_outline(c, {3, 3.5f}, {17, 16.5f}, 1.6f);
      // The seams between white keys run under the middle of the black keys: (6.6 + 8.8) / 2 =
      // 7.7. They start at 11, inside the black keys that end at 11.4, so no gap shows.
      bar(c, {7.7f, 11}, {7.7f, 16});
      bar(c, {12.3f, 11}, {12.3f, 16});
      icon_rect_fill(c, {6.6f, 3.8f}, {8.8f, 11.4f}, 0.5f);
      icon_rect_fill(c, {11.2f, 3.8f}, {13.4f, 11.4f}, 0.5f);
      return true;
    case id_of(K::Metronome):
      icon_polygon_outline(c, {{8, 3}, {12, 3}, {16, 17}, {4, 17}}, 1.0f);
      bar(c, {10, 13.4f}, {14.6f, 5.6f});
      bar(c, {5.6f, 13.4f}, {14.4f, 13.4f});
      return true;
    case id_of(K::InsertItem):
      // The frame leaves out its lower right corner, ending at (16.5, 9) and (9, 16.5), to make
      // room for the plus centred at (14.4, 14.1).
      icon_polyline(c, {{16.5, 9}, {16.5, 3.5}, {3.5, 3.5}, {3.5, 16.5}, {9, 16.5}});
      icon_bezier(c, {6.5f, 7}, {7, 11.5f}, {9, 13.5f}, {12.4f, 13.6f}, 10);
      bar(c, {14.4f, 11.4f}, {14.4f, 16.8f});
      bar(c, {11.7f, 14.1f}, {17.1f, 14.1f});
      return true;
    case id_of(K::TuningFork):
      icon_polyline(c, {{7, 2.8}, {7, 8.6}, {10, 11.6}, {13, 8.6}, {13, 2.8}});
      bar(c, {10, 11.6f}, {10, 17.2f});
      return true;
    case id_of(K::Midi):
      ring(c);
      // The five dots lie 4.1 from the centre at steps of 45 degrees over the upper half. The
      // diagonal ones are offset by 2.9 each way, since 4.1 * 0.707 is about 2.9.
      icon_dot(c, {5.9f, 10}, 0.95f);
      icon_dot(c, {7.1f, 7.1f}, 0.95f);
      icon_dot(c, {10, 5.9f}, 0.95f);
      icon_dot(c, {12.9f, 7.1f}, 0.95f);
      icon_dot(c, {14.1f, 10}, 0.95f);
      bar(c, {8.8f, 14.4f}, {11.2f, 14.4f});
      return true;
    case id_of(K::Jack):
      // The body is a rectangle turned by 45 degrees. The tip and the cable both lie on the line x
      // + y = 20, its long axis from lower left to upper right.
      icon_polygon_outline(c, {{10.2, 4.6}, {15.4, 9.8}, {12.6, 12.6}, {7.4, 7.4}}, 0.6f);
      bar(c, {13.6f, 6.4f}, {16.2f, 3.8f});
      bar(c, {9.6f, 10.4f}, {4, 16}, 1.8f);
      return true;
    case id_of(K::Video):
      icon_rect_outline(c, {2.8f, 5.2f}, {13, 14.8f}, 2.0f);
      icon_polygon_outline(c, {{13.4, 8.8}, {17.2, 6.4}, {17.2, 13.6}, {13.4, 11.2}}, 0.5f);
      return true;
    case id_of(K::Camera):
      icon_polygon_outline(c,
                           {{2.8, 6.2},
                            {6.4, 6.2},
                            {8, 4},
                            {12, 4},
                            {13.6, 6.2},
                            {17.2, 6.2},
                            {17.2, 16},
                            {2.8, 16}},
                           1.2f);
      icon_circle(c, {10, 10.8f}, 2.9f);
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
