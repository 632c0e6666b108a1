// Fuzz target: the instrument list's text field typed at at random, among picks of entries.
//
// The input is a script: bytes 0x01..0x07 are editing keys (Backspace, Delete, Left, Right, Home,
// End, Ctrl+A), 0x0E n pastes the exact text of entry n % 128 over the field's (one key press that
// carries the whole text, as an input method sends it), 0x0F n picks entry n % 128 with the
// mouse, 0x10 chooses "Choix du timbre"; runs of other bytes are typed as UTF-8 text. After each
// step every message sent must be a program change on channel 1 then 2 with the same program,
// that of the entry now selected, and the list must hide after it; a text that names no entry
// sends nothing.
#include "FuzzEnv.h"

#include "exercise/Env.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "ui/Controls.h"
#include "ui/Instruments.h"
#include "ui/Unit1c.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void fault(const char* what, std::uint32_t word = 0)
{
    std::fprintf(stderr, "instrument list fuzz: %s (word %06X)\n", what, word);
    std::abort();
}

struct Fixture {
    Fixture()
    {
        form = std::make_unique<ui::TForm1>(midi, env, false);
        form->FormCreate();
        list = form->findChild<ui::InstrumentList*>(QStringLiteral("ComboBox1"));
        if (list == nullptr)
            fault("no ComboBox1");
        device.sent.clear();
    }

    QTemporaryDir dir;
    std::uint32_t clockMs = 0;
    exercise::Env env = fuzzsupport::fuzzEnv(dir.path(), clockMs);
    sound::RecordingDevice device;
    TMidi midi{device, [](int) {}, nullptr};
    std::unique_ptr<ui::TForm1> form;
    ui::InstrumentList* list = nullptr;
};

Fixture* g_fixture = nullptr;

void check(Fixture& f)
{
    const auto& sent = f.device.sent;
    const int index = f.list->currentIndex();
    if (index < -1 || index > 127)
        fault("the selected entry is out of the list");
    if (sent.empty())
        return;
    if (sent.size() % 2 != 0)
        fault("program changes do not come in pairs", sent.back().word);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::uint32_t word = sent[i].word;
        const std::uint32_t channel = word & 0x0F;
        const std::uint32_t program = word >> 8 & 0xFF;
        if ((word & 0xF0) != 0xC0 || word >> 16 != 0 || program > 0x7F)
            fault("not a valid program change", word);
        if (channel != i % 2)
            fault("not channel 1 then channel 2", word);
        if (i % 2 == 1 && program != (sent[i - 1].word >> 8 & 0xFF))
            fault("the two channels got different programs", word);
    }
    if (static_cast<int>(sent.back().word >> 8 & 0xFF) != index)
        fault("the program is not the selected entry's", sent.back().word);
    if (f.list->isVisible())
        fault("the list stayed open after a choice");
    f.device.sent.clear();
}

// One key press a character, carrying its text (QTest::keyClicks knows only ASCII keys); the
// messages of each press are checked against the entry selected right after it.
void type(Fixture& f, const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        QTest::sendKeyEvent(QTest::Click, f.list->field(), Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
        check(f);
    }
}

void showList(Fixture& f)
{
    if (!f.list->isVisible())
        f.form->Choixdutimbre1Click();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "instrument_list_fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals may be gone by the time static objects are, at exit.
    new QApplication(argc, argv);
    g_fixture = new Fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (g_fixture == nullptr)
        LLVMFuzzerInitialize(nullptr, nullptr);
    Fixture& f = *g_fixture;
    QLineEdit* field = f.list->field();
    // Each input starts from an empty field; setText also drops the field's undo history, which
    // would otherwise grow over millions of inputs.
    field->setText(QString());
    showList(f);
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t op = data[i++];
        if (op >= 0x11 || op == 0x00) {
            std::size_t end = i;
            while (end < size && (data[end] >= 0x11 || data[end] == 0x00))
                ++end;
            showList(f);
            type(f, QString::fromUtf8(reinterpret_cast<const char*>(data + i - 1), static_cast<qsizetype>(end - i + 1)));
            i = end;
        } else if (op <= 0x07) {
            static constexpr Qt::Key kKeys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Right,
                                                Qt::Key_Home, Qt::Key_End};
            showList(f);
            if (op == 0x07)
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            else
                QTest::keyClick(field, kKeys[op - 1]);
        } else if ((op == 0x0E || op == 0x0F) && i < size) {
            const int entry = data[i++] % 128;
            showList(f);
            if (op == 0x0F) {
                f.list->pick(entry);
            } else {
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                check(f);
                const std::size_t before = f.device.sent.size();
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown,
                                    QString::fromUtf8(ui::kInstrumentNames[static_cast<std::size_t>(entry)]), Qt::NoModifier);
                if (f.list->currentIndex() != entry || f.device.sent.size() != before + 2)
                    fault("typing an entry's exact text did not choose it");
            }
        } else if (op == 0x10) {
            f.form->Choixdutimbre1Click();
        }
        check(f);
    }
    return 0;
}
