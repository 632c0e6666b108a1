// The small controls both windows are built from: 3-D frames, labels, picture buttons, pictures, the instrument list.
#include "ui/Controls.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ui {

namespace {

const QColor kHighlight(0xFF, 0xFF, 0xFF);
const QColor kShadow(0x80, 0x80, 0x80);

} // namespace

Bevel::Bevel(Style style, QWidget* parent) : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Bevel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor topLeft = m_style == Style::Raised ? kHighlight : kShadow;
    const QColor bottomRight = m_style == Style::Raised ? kShadow : kHighlight;
    const int right = width() - 1;
    const int bottom = height() - 1;
    painter.setPen(topLeft);
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    painter.setPen(bottomRight);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
}

Label::Label(Sizing sizing, const QColor& textColour, QWidget* parent) : QLabel(parent), m_sizing(sizing)
{
    setTextFormat(Qt::PlainText);
    setAlignment(m_sizing == Sizing::Fixed ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColour);
    setPalette(palette);
}

void Label::setOpaque(const QColor& background)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    setAutoFillBackground(true);
}

void Label::setCaption(const QString& text)
{
    setText(text);
    if (m_sizing == Sizing::Auto)
        resize(fontMetrics().horizontalAdvance(text), height());
}

GlyphButton::GlyphButton(const QPixmap& glyph, QWidget* parent) : QPushButton(parent), m_glyph(glyph) {}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    // Integer halves, so that a glyph larger than the button loses its odd pixel on the right
    // and bottom.
    const int x = (width() - m_glyph.width()) / 2;
    const int y = (height() - m_glyph.height()) / 2;
    painter.drawPixmap(x, y, m_glyph);
}

Picture::Picture(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image) {}

void Picture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

InstrumentList::InstrumentList(const QStringList& entries, QWidget* parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_list(new QListWidget(this))
{
    m_field->setObjectName(QStringLiteral("ComboBox1Field"));
    m_list->setObjectName(QStringLiteral("ComboBox1List"));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const QString& entry : entries) {
        auto* item = new QListWidgetItem(entry, m_list);
        item->setSizeHint(QSize(0, kRowHeight));
    }

    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { pick(m_list->row(item)); });
    connect(m_field, &QLineEdit::textEdited, this, &InstrumentList::typed);
}

QString InstrumentList::currentText() const
{
    return m_field->text();
}

void InstrumentList::pick(int index)
{
    select(index);
    emit changed();
}

void InstrumentList::typed(const QString& text)
{
    int found = -1;
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->text() == text) {
            found = row;
            break;
        }
    }
    m_current = found;
    if (found >= 0)
        m_list->setCurrentRow(found);
    else
        m_list->clearSelection();
    emit changed();
}

void InstrumentList::select(int index)
{
    m_current = index;
    m_list->setCurrentRow(index);
    m_field->setText(m_list->item(index)->text());
}

void InstrumentList::resizeEvent(QResizeEvent*)
{
    m_field->setGeometry(0, 0, width(), kFieldHeight);
    m_list->setGeometry(0, kFieldHeight, width(), height() - kFieldHeight);
}

void InstrumentList::showEvent(QShowEvent*)
{
    if (m_current >= 0)
        m_list->scrollToItem(m_list->item(m_current));
}

QShortcut* addClickKey(QAbstractButton& button, const QKeySequence& key)
{
    // A shortcut whose parent is the button acts only while the button is shown and enabled.
    auto* shortcut = new QShortcut(key, &button);
    shortcut->setAutoRepeat(true);
    QObject::connect(shortcut, &QShortcut::activated, &button, &QAbstractButton::click);
    return shortcut;
}

} // namespace ui
