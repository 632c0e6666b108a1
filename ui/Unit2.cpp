// TForm2: the advice window, its picture and the six just and tempered interval demonstrations.
#include "ui/Unit2.h"

#include "exercise/Advice.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Pictures.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace ui {

namespace {

const QColor kWindowColour(64, 0, 128);
const QColor kYellow(0xFF, 0xFF, 0x00);

const char* const kRatioLine =
    "  Les intervalles harmoniques correspondent ici aux valeurs "
    "1, 17/16, 9/8, 6/5, 5/4, 4/3, 11/8, 3/2, 13/8, 5/3, 7/4, 15/8, 2  ";

struct ButtonDesign {
    const char* name;
    QRect geometry;
    const char* text;
};

const std::array<ButtonDesign, 7> kButtons = {{
    {"Button1", {44, 435, 75, 25}, "Retour"},
    {"Button2", {35, 324, 184, 25}, "Quinte juste harmonique 3/2"},
    {"Button3", {35, 354, 184, 25}, "Quinte juste tempérée"},
    {"Button4", {230, 354, 184, 25}, "Tierce Majeure tempérée"},
    {"Button5", {230, 324, 184, 25}, "Tierce juste harmonique 5/4"},
    {"Button6", {426, 354, 184, 25}, "Septième mineure tempérée"},
    {"Button7", {427, 324, 184, 25}, "Septième harmonique 7/4"},
}};

} // namespace

TForm2::TForm2(TMidi& midi, const exercise::Env& env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_midi(midi), m_env(env)
{
    setObjectName(QStringLiteral("Form2"));
    // The window system shows this name in its task bar and window lists.
    setWindowTitle(QString::fromUtf8("Sonavire — Conseils"));
    setFixedSize(640, 480);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    setPalette(palette);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Liberation Sans"));  // stands in for MS Sans Serif
    font.setPixelSize(11);
    setFont(font);
    // Closing this window alone never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    new WindowDrag(*this);

    m_image1 = new Picture(advicePicture(), this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(36, 21, 579, 266);

    m_bevel1 = new Bevel(Bevel::Style::Sunken, this);
    m_bevel1->setObjectName(QStringLiteral("Bevel1"));
    m_bevel1->setGeometry(4, 4, 631, 470);

    m_label1 = new Label(Label::Sizing::Auto, kYellow, this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setOpaque(kWindowColour);
    m_label1->setGeometry(30, 397, 0, 13);
    m_label1->setCaption(QString::fromLatin1(kRatioLine));

    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        auto* button = new QPushButton(QString::fromUtf8(kButtons[i].text), this);
        button->setObjectName(QString::fromLatin1(kButtons[i].name));
        button->setGeometry(kButtons[i].geometry);
        button->setAutoDefault(false);
        m_buttons[i] = button;
    }
    for (std::size_t i = 1; i < m_buttons.size(); ++i)
        QWidget::setTabOrder(m_buttons[i - 1], m_buttons[i]);

    connect(m_buttons[0], &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(m_buttons[1], &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(m_buttons[2], &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(m_buttons[3], &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(m_buttons[4], &QPushButton::clicked, this, &TForm2::Button5Click);
    connect(m_buttons[5], &QPushButton::clicked, this, &TForm2::Button6Click);
    connect(m_buttons[6], &QPushButton::clicked, this, &TForm2::Button7Click);
}

void TForm2::Button1Click()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->show();
    hide();
}

using exercise::Demonstration;

void TForm2::Button2Click() { play(Demonstration::JustFifth); }
void TForm2::Button3Click() { play(Demonstration::TemperedFifth); }
void TForm2::Button4Click() { play(Demonstration::TemperedMajorThird); }
void TForm2::Button5Click() { play(Demonstration::JustMajorThird); }
void TForm2::Button6Click() { play(Demonstration::TemperedSeventh); }
void TForm2::Button7Click() { play(Demonstration::HarmonicSeventh); }

void TForm2::play(exercise::Demonstration demonstration)
{
    exercise::demonstrate(m_midi, m_env, demonstration, m_listeningLoop);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter click the focused button, as Space does; Escape closes the window as it
    // closes a dialog, which here is "Retour".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && clickFocusedButton(*this))
        return;
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::closeEvent(QCloseEvent* event)
{
    Button1Click();
    event->accept();
}

} // namespace ui
