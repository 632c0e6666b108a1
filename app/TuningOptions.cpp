// The world a run starts in.
#include "app/TuningOptions.h"

#include <QFile>

namespace app {

TuningRun tuningForRun(const CommandLine& line, const QString& settingsPath)
{
    TuningRun run;
    ui::TuningSettings settings = ui::loadTuningSettings(settingsPath);
    if (line.a4) {
        const QString a4 = QString::fromLocal8Bit(*line.a4);
        const auto tenths = exercise::ParseA4Tenths(a4);
        if (!tenths) {
            run.error
                = QString::fromUtf8("--a4 : « %1 » n'est pas un diapason de 380 à 480 Hz au dixième près.").arg(a4);
            return run;
        }
        settings.a4Tenths = *tenths;
    }
    const bool temperamentAsked = line.temperament.has_value();
    if (temperamentAsked)
        settings.temperament = QFile::decodeName(QByteArray::fromStdString(*line.temperament));
    auto choice = ui::tuningChoice(settings);
    if (!choice.value) {
        if (temperamentAsked) {
            run.error = QStringLiteral("--temperament : ") + choice.error;
            return run;
        }
        run.warning = choice.error + QString::fromUtf8(" Le tempérament égal est pris à la place.");
        settings.temperament = QStringLiteral("egal");
        choice = ui::tuningChoice(settings);
    }
    run.choice = choice.value;
    return run;
}

} // namespace app
