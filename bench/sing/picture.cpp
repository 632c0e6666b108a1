// Renders the singing window's note picture for made-up notes heard by the real analysis thread, at device pixel
// ratios 1 and 2, into PNG files to look at: `sing_picture OUT_DIR`.
#include "exercise/Intervals.h"
#include "exercise/Sing.h"
#include "exercise/SingPicture.h"
#include "listen/Listener.h"
#include "tests/support/SungMaterial.h"
#include "ui/NotePicture.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace {

/// Hands out the note at once, then silence.
class NoteInput : public listen::AudioInput {
public:
    // The zeros appended here are the silence that follows the note. The body must use m_note,
    // since the parameter has already been moved from.
    explicit NoteInput(std::vector<float> note) : m_note(std::move(note)) { m_note.resize(m_note.size() + 96000); }
    bool start(const std::string&) override { return true; }
    void stop() override { }
    std::size_t read(std::span<float> out) override
    {
        // m_at never passes the end, so the unsigned subtraction cannot wrap. Once note and
        // silence are used up, count is 0 and every further read returns nothing.
        const std::size_t count = std::min(out.size(), m_note.size() - m_at);
        std::copy_n(m_note.begin() + static_cast<std::ptrdiff_t>(m_at), count, out.begin());
        m_at += count;
        return count;
    }
    void discard() override { }
    listen::InputState state() const override { return listen::InputState::Running; }
    listen::CaptureFailure failure() const override { return {}; }
    double sampleRateHz() const override { return material::kRateHz; }

private:
    std::vector<float> m_note;
    std::size_t m_at = 0;
};

// Plays one note through a Listener of its own and blocks until the decision arrives. The result
// is empty if none comes within 20 seconds.
std::optional<listen::Decided> hear(const std::vector<float>& note)
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<listen::Decided> decided;
    // The callback captures the locals above by reference, so they are declared before the
    // listener: destruction runs in reverse, and they outlive it.
    listen::Listener listener(std::make_unique<NoteInput>(note), [&](listen::ListenerEvent e) {
        if (auto* d = std::get_if<listen::Decided>(&e)) {
            const std::lock_guard lock(mutex);
            decided = std::move(*d);
            done.notify_one();
        }
    });
    listener.listen({});
    std::unique_lock lock(mutex);
    // The predicate covers a decision that arrived before this wait began, whose notification
    // would otherwise be missed, as well as spurious wakeups.
    done.wait_for(lock, std::chrono::seconds(20), [&] { return decided.has_value(); });
    return decided;
}

void save(const exercise::NotePictureModel& model, const QString& path)
{
    ui::NotePicture picture;
    picture.resize(520, 180);
    picture.setModel(model);
    for (const int ratio : {1, 2}) {
        // The pixel size grows with the ratio while the logical size stays 520 by 180: ratio 2
        // gives 1040 by 360 pixels, and the widget paints the same layout in finer detail.
        QImage image(picture.size() * ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        picture.render(&image);
        const QString file = QStringLiteral("%1@%2x.png").arg(path).arg(ratio);
        std::printf("%s: %s\n", qPrintable(file), image.save(file) ? "written" : "NOT written");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // This must come before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    exercise::SingQuestion q;
    q.intervalIndex = 4; // a tempered major third above 220 Hz
    q.referenceHz = 220.0;
    q.targetHz = 220.0 * exercise::semitones(4);
    // Both notes are judged against the tempered target of about 277.18 Hz. The first is centred
    // 12 cents above it, near 279.11 Hz; the second is the 5:4 ratio, 275 Hz, about 13.7 cents
    // below.
    const struct {
        const char* name;
        material::NoteShape shape;
    } notes[] = {
        {"third-12c-sharp-vibrato",
         {.hz = q.targetHz * std::exp2(12.0 / 1200.0),
          .harmonics = 8,
          .vibratoCents = 30.0,
          .snrDb = 30.0,
          .steadyMs = 1500}},
        {"third-pure-plain", {.hz = 220.0 * 1.25, .harmonics = 8, .snrDb = 30.0, .steadyMs = 1200}},
    };
    for (const auto& n : notes) {
        const std::optional<listen::Decided> d = hear(material::makeNote(n.shape).samples);
        // A note that timed out or was rejected gets no pictures, and the run goes on to the next
        // one.
        if (!d || d->result.rejection != listen::Rejection::None) {
            std::printf("%s: not judged\n", n.name);
            continue;
        }
        exercise::SungTake take{d->take, q, exercise::JudgeSung(q.targetHz, d->result.frequencyHz, false), false};
        save(exercise::PictureOfTake(take), QDir(out).filePath(QString::fromLatin1(n.name)));
        // The live view, as it stood at the decision.
        std::vector<listen::TracePoint> live;
        for (const listen::TracePoint& p : d->take.trace)
            live.push_back(p);
        save(exercise::LivePicture(live, material::kRateHz, q, false),
             QDir(out).filePath(QString::fromLatin1(n.name) + QStringLiteral("-live")));
    }
    return 0;
}
