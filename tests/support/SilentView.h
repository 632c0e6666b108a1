// A main window that shows nothing: for runs that only care what the exercise sends and saves.
#pragma once

#include "exercise/ExerciseView.h"

#include <QStringList>

namespace testsupport {

class SilentView : public exercise::ExerciseView {
public:
    void setText(exercise::Text, const QString&) override {}
    void setVisible(exercise::Control, bool) override {}
    void setArrowTop(int) override {}
    void startTimer() override {}
    void stopTimer() override {}
    void pumpEvents() override {}
    void showError(const QString& text) override { errors.append(text); }

    QStringList errors;  ///< the texts of the error boxes, in order
};

} // namespace testsupport
