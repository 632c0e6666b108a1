// The practice's part of the progress window: each item's threshold over time, the coaching
// lines, the daily goal and the days practised.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/Practice.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

namespace ui {

/// The tab "Entraînement" built from what the record's reading gathered (`digest`, as of its now).
/// What it says to practise next is what "Entraînement du jour" asks in `world`, the run's; a
/// button beside that line calls `openPractice`, which opens that window.
class PracticeProgressView : public QWidget {
    Q_OBJECT
public:
    /// The threshold chart shows the items with the most answers, at most this many.
    static constexpr int kMostItemsCharted = 8;
    /// ... over this many days up to now.
    static constexpr int kDaysCharted = 120;

    PracticeProgressView(const exercise::PracticeDigest& digest, const exercise::PracticeGoal& goal,
                         const exercise::World& world = {}, std::function<void()> openPractice = {},
                         QWidget* parent = nullptr);

    /// The colours of the charted items, each its own.
    static const std::array<QColor, kMostItemsCharted>& itemColours();

    const exercise::Coaching& coaching() const { return m_coaching; }
    const exercise::DailyFigures& daily() const { return m_daily; }

private:
    QWidget* thresholdChart(const exercise::PracticeRecord& record, const QDate& today);
    QWidget* itemsTable(const exercise::PracticeRecord& record);

    exercise::Coaching m_coaching;
    exercise::DailyFigures m_daily;
};

} // namespace ui
