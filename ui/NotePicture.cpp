// The picture of a sung note, drawn from its model.
#include "ui/NotePicture.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ui {

namespace {

// The verdict's column on the right, and the room for the cents scale on the left.
constexpr int kVerdictWidth = 150;
// The scale labels are right-aligned in a box 4 pixels narrower than this column, which leaves a
// gap before the plot.
constexpr int kScaleWidth = 44;
constexpr int kMargin = 6;
// A gap in the readings longer than this breaks the line.
constexpr double kGapSeconds = 0.03;

// Rounds before choosing the sign, so that -0.4 reads "0 c" and not "−0 c"; -12.6 reads "−13 c".
QString centsLabel(double cents)
{
    const long whole = std::lround(cents);
    if (whole == 0)
        return QStringLiteral("0 c");
    return QStringLiteral("%1%2 c").arg(whole > 0 ? QStringLiteral("+") : QStringLiteral("−")).arg(std::labs(whole));
}

} // namespace

NotePicture::NotePicture(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NotePicture"));
    setAccessibleName(QStringLiteral("Image de la note chantée"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void NotePicture::setModel(exercise::NotePictureModel model)
{
    m_model = std::move(model);
    m_hasModel = true;
    // The picture is painted, so a screen reader gets the verdict and the judged reading as text
    // instead.
    QString description = m_model.verdict;
    if (m_model.judgedCents)
        description += QStringLiteral(" (%1)").arg(centsLabel(*m_model.judgedCents));
    setAccessibleDescription(description);
    update();
}

void NotePicture::clearModel()
{
    // Emptying the model frees its points; it is m_hasModel that makes paintEvent stop after the
    // frame.
    m_model = {};
    m_hasModel = false;
    setAccessibleDescription({});
    update();
}

void NotePicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.base());
    p.setPen(QPen(pal.mid().color(), 0));
    // The half-pixel inset puts the one-pixel outline on pixel centres; on the edges themselves
    // antialiasing would smear it over two pixels.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (!m_hasModel)
        return;

    const bool withVerdict = !m_model.verdict.isEmpty();
    // At 480 by 170 pixels the plot is 430 wide, or 280 with the verdict's column, and 158 high.
    const QRectF plot(kScaleWidth, kMargin, width() - kScaleWidth - kMargin - (withVerdict ? kVerdictWidth : 0),
                      height() - 2 * kMargin);
    // Below this size nothing but the frame is drawn, the verdict included.
    if (plot.width() < 20 || plot.height() < 20)
        return;
    const double span = m_model.halfSpanCents;
    // A model without a duration counts as one second, because xOf divides by it.
    const double seconds = m_model.seconds > 0 ? m_model.seconds : 1.0;
    // Cents to pixels, upwards for sharp: with a half span of 100 and a plot 158 high, +50 lies
    // 39.5 pixels above the centre. Readings beyond the span stay on the edge. The half span must
    // be positive, since it divides and bounds the clamp.
    const auto yOf = [&](double cents) {
        const double c = std::clamp(cents, -span, span);
        return plot.center().y() - c / span * plot.height() / 2.0;
    };
    const auto xOf = [&](double s) { return plot.left() + std::clamp(s / seconds, 0.0, 1.0) * plot.width(); };

    // The part read, shaded behind everything.
    if (m_model.readFrom && m_model.readTo) {
        QColor read = pal.highlight().color();
        read.setAlpha(40);
        p.fillRect(QRectF(QPointF(xOf(*m_model.readFrom), plot.top()), QPointF(xOf(*m_model.readTo), plot.bottom())),
                   read);
    }
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFontMetricsF metrics(small);
    if (m_model.readFrom && m_model.readTo) {
        p.setFont(small);
        p.setPen(QPen(pal.text().color(), 0));
        // The box is as wide as the whole plot, so that a short part read does not cut its
        // caption.
        p.drawText(QRectF(xOf(*m_model.readFrom) + 3, plot.top() + 1, plot.width(), metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("partie lue"));
    }
    // The band of an exact answer around the target.
    QColor band(60, 170, 90, 55);
    // The colour is translucent and leaves the shading of the part read visible. The positive
    // limit comes first because y grows downwards.
    p.fillRect(QRectF(QPointF(plot.left(), yOf(exercise::kPictureBandCents)),
                      QPointF(plot.right(), yOf(-exercise::kPictureBandCents))),
               band);

    p.setFont(small);
    const auto scaleLabel = [&](double cents) {
        const QRectF box(0, yOf(cents) - metrics.height() / 2, kScaleWidth - 4, metrics.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, centsLabel(cents));
    };
    p.setPen(QPen(pal.text().color(), 0));
    scaleLabel(span);
    scaleLabel(-span);

    // The target's line, and the other tuning's.
    p.setPen(QPen(QColor(30, 120, 60), 1.6));
    p.drawLine(QPointF(plot.left(), yOf(0)), QPointF(plot.right(), yOf(0)));
    p.drawText(QRectF(plot.left() + 4, yOf(0) - metrics.height() - 1, plot.width() - 8, metrics.height()),
               Qt::AlignLeft | Qt::AlignBottom, m_model.target.label);
    // Back to the text colour: scaleLabel draws with whatever pen is set, here still the target's
    // green.
    p.setPen(QPen(pal.text().color(), 0));
    scaleLabel(0);
    if (m_model.other) {
        QPen dashed(QColor(150, 90, 20), 1.2, Qt::DashLine);
        p.setPen(dashed);
        const double y = yOf(m_model.other->cents);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        // The label goes on the side of its line away from the target, and to the right where the
        // target's stands left, so that two close tunings stay readable.
        const bool above = m_model.other->cents > 0;
        p.drawText(QRectF(plot.left() + 4, above ? y - metrics.height() - 1 : y + 1, plot.width() - 8,
                          metrics.height()),
                   Qt::AlignRight | (above ? Qt::AlignBottom : Qt::AlignTop),
                   QStringLiteral("%1 (%2)").arg(m_model.other->label, centsLabel(m_model.other->cents)));
    }

    // The pitch as sung: one line per run of readings.
    QPainterPath path;
    bool drawing = false;
    double lastSeconds = 0;
    for (const exercise::PicturePoint& point : m_model.points) {
        // A reading without a pitch ends the run, and the next pitched one starts a new line with
        // moveTo.
        if (!point.cents) {
            drawing = false;
            continue;
        }
        const QPointF at(xOf(point.seconds), yOf(*point.cents));
        // Pitched readings 0.01 s apart are joined; after a hole of 0.05 s the line starts afresh.
        if (drawing && point.seconds - lastSeconds <= kGapSeconds)
            path.lineTo(at);
        else
            path.moveTo(at);
        drawing = true;
        lastSeconds = point.seconds;
    }
    p.setPen(QPen(QColor(25, 80, 200), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The clip must not outlive the path, as the verdict is written outside the plot. Its two
    // extra pixels keep the thick pen whole on values clamped to the edge.
    p.save();
    p.setClipRect(plot.adjusted(-2, -2, 2, 2));
    p.drawPath(path);
    p.restore();

    // The reading judged, across the part read; the verdict beside the picture.
    if (m_model.judgedCents && m_model.readFrom && m_model.readTo) {
        p.setPen(QPen(QColor(200, 40, 40), 1.6));
        const double y = yOf(*m_model.judgedCents);
        p.drawLine(QPointF(xOf(*m_model.readFrom), y), QPointF(xOf(*m_model.readTo), y));
    }
    if (withVerdict) {
        // This box lies in the column that the plot's width left free under the same withVerdict
        // condition.
        const QRectF box(plot.right() + 8, plot.top(), kVerdictWidth - 8, plot.height());
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(QPen(pal.text().color(), 0));
        QString text = m_model.verdict;
        if (m_model.judgedCents)
            text += QStringLiteral("\n\nlu : %1").arg(centsLabel(*m_model.judgedCents));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
    }
}

} // namespace ui
