// The pictures drawn in code: the quit button's cross, the question arrow and the advice picture.
#include "ui/Pictures.h"

#include "ui/AdviceText.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

namespace ui {

QImage crossPicture()
{
    QImage image(18, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Two diagonal bars four pixels thick, meeting in the middle of a 17 x 17 square; the
    // shadow falls one pixel to the right and below.
    const QPolygon cross({{0, 2}, {2, 0}, {8, 6}, {14, 0}, {16, 2}, {10, 8},
                          {16, 14}, {14, 16}, {8, 10}, {2, 16}, {0, 14}, {6, 8}});
    QPainter painter(&image);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(QColor(0x80, 0x80, 0x80));
    painter.drawPolygon(cross.translated(1, 1));
    painter.setPen(QColor(0xFF, 0x00, 0x00));
    painter.setBrush(QColor(0x80, 0x00, 0x00));
    painter.drawPolygon(cross);
    return image;
}

QImage arrowPicture()
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(1, 1, 38, 28, QColor(0xC0, 0xFF, 0xFF));
    // The button shows rows 3..25 of the picture, so the arrow stays within rows 5..24.
    const QPolygon arrow({{5, 11}, {21, 11}, {21, 5}, {34, 15}, {21, 24}, {21, 19}, {5, 19}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xA0, 0x60, 0x40));
    painter.drawPolygon(arrow);
    // Light from the top left: yellow-green on the upper edges, dark red on the lower ones.
    painter.setPen(QColor(0x9A, 0xCD, 0x32));
    painter.drawLine(5, 11, 21, 11);
    painter.drawLine(5, 11, 5, 19);
    painter.drawLine(21, 5, 21, 11);
    painter.drawLine(21, 5, 34, 15);
    painter.setPen(QColor(0x80, 0x00, 0x00));
    painter.drawLine(6, 19, 21, 19);
    painter.drawLine(21, 19, 21, 24);
    painter.drawLine(21, 24, 34, 15);
    return image;
}

QImage advicePicture()
{
    QImage canvas(kAdviceWidth, kAdviceHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setPen(Qt::black);

    // One bit a pixel: no grey edges to lose in the conversion below.
    QFont heading(QStringLiteral("Liberation Sans"));
    heading.setPixelSize(13);
    heading.setBold(true);
    heading.setStyleStrategy(QFont::NoAntialias);
    heading.setHintingPreference(QFont::PreferFullHinting);
    QFont body(QStringLiteral("Liberation Sans"));
    body.setPixelSize(11);
    body.setStyleStrategy(QFont::NoAntialias);
    // Whole-pixel advances: without them the one-bit glyphs drift and words look torn apart.
    body.setHintingPreference(QFont::PreferFullHinting);

    constexpr int kParagraphGap = 4;
    QRect area = kAdviceTextArea;
    painter.setFont(heading);
    QRect used;
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(kAdviceHeading), &used);
    area.setTop(used.bottom() + 1 + 2 * kParagraphGap);

    painter.setFont(body);
    for (const char* paragraph : kAdviceParagraphs) {
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromUtf8(paragraph), &used);
        area.setTop(used.bottom() + 1 + kParagraphGap);
    }
    painter.end();
    return canvas.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither);
}

} // namespace ui
