// The pictures drawn in code: the quit button's cross, the question arrow and the advice picture.
#pragma once

#include <QImage>
#include <QRect>

namespace ui {

/// 18 x 18: a red cross with a grey shadow on a transparent ground.
QImage crossPicture();
/// 40 x 30: a brown arrow pointing right on a light cyan field, one transparent pixel around it.
QImage arrowPicture();

/// Size of the advice picture, and the area its text must stay in (columns 23..561, rows 22..246).
inline constexpr int kAdviceWidth = 584;
inline constexpr int kAdviceHeight = 272;
inline constexpr QRect kAdviceTextArea{23, 22, 539, 225};

/// 584 x 272, one bit a pixel: the advice text in black on white.
QImage advicePicture();

} // namespace ui
