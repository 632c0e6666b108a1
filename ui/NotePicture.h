// The picture of a sung note: its pitch over time in cents around the target, as exercise::NotePictureModel decides it.
#pragma once

#include "exercise/SingPicture.h"

#include <QWidget>

namespace ui {

/// Draws a note picture with vector strokes only, so that it stays sharp at any device pixel
/// ratio; shows nothing but its frame without a model.
class NotePicture : public QWidget {
    Q_OBJECT
public:
    explicit NotePicture(QWidget* parent = nullptr);

    void setModel(exercise::NotePictureModel model);
    void clearModel();
    const exercise::NotePictureModel& model() const { return m_model; }
    bool hasModel() const { return m_hasModel; }

    QSize sizeHint() const override { return {480, 170}; }
    QSize minimumSizeHint() const override { return {320, 130}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    exercise::NotePictureModel m_model;
    bool m_hasModel = false;
};

} // namespace ui
