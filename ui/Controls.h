// The small controls both windows are built from: 3-D frames, labels, picture buttons, pictures, the instrument list.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QAbstractButton;
class QKeySequence;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QShortcut;

namespace ui {

/// A 3-D rectangle outline along the control's edges. It never takes clicks.
class Bevel : public QWidget {
public:
    enum class Style { Raised, Sunken };
    Bevel(Style style, QWidget* parent);
    Style style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
};

/// A one-line label. A fixed label keeps its size and centres its text; an auto-sized one takes
/// the width of its text and keeps its top-left corner and height. An opaque label fills its
/// rectangle with its background colour first.
class Label : public QLabel {
public:
    enum class Sizing { Fixed, Auto };
    Label(Sizing sizing, const QColor& textColour, QWidget* parent);

    void setOpaque(const QColor& background);
    /// Sets the text and, for an auto-sized label, its width.
    void setCaption(const QString& text);
    bool autoSized() const { return m_sizing == Sizing::Auto; }

private:
    Sizing m_sizing;
};

/// A push button showing a picture centred on its face, clipped by the button, and no text.
class GlyphButton : public QPushButton {
public:
    GlyphButton(const QPixmap& glyph, QWidget* parent);
    const QPixmap& glyph() const { return m_glyph; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_glyph;
};

/// An image drawn at its own size from the top-left corner, clipped by the control.
class Picture : public QWidget {
public:
    Picture(const QImage& image, QWidget* parent);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

/// An always-open list under an editable one-line field, one entry every 15 pixels.
/// `changed` fires when an entry is picked (even the one already selected) and on every text
/// the user types; `currentIndex` is then the selected entry, or -1 when the text names none.
class InstrumentList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 15;
    static constexpr int kFieldHeight = 23;

    InstrumentList(const QStringList& entries, QWidget* parent);

    int currentIndex() const { return m_current; }
    QString currentText() const;
    QLineEdit* field() const { return m_field; }
    QListWidget* list() const { return m_list; }
    /// Picks entry `index` as a click on it does.
    void pick(int index);

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void typed(const QString& text);
    void select(int index);

    QLineEdit* m_field;
    QListWidget* m_list;
    int m_current = -1;
};

/// Gives `button` a key that clicks it once for every press, the keyboard's repeats included,
/// while the button is shown and enabled. A button's own shortcut animates each click for 100 ms
/// and merges the presses that come meanwhile into it, and ignores held keys: quick presses of
/// a step key were lost.
QShortcut* addClickKey(QAbstractButton& button, const QKeySequence& key);

} // namespace ui
