// The world a run plays in.
#include "app/TuningOptions.h"

#include <QFile>

namespace app {

TuningRun tuningForRun(const CommandLine& line, const QString& settingsPath)
{
    TuningRun run;
    using Setting = exercise::TuningProblem::Setting;
    std::vector<exercise::TuningProblem> problems;
    exercise::TuningPreferences settings = exercise::loadTuningPreferences(settingsPath, &problems);
    // The saved values the options replace are not this run's concern.
    std::erase_if(problems, [&line](const exercise::TuningProblem& p) {
        return (p.setting == Setting::A4 && line.a4) || (p.setting == Setting::Temperament && line.temperament);
    });
    for (const exercise::TuningProblem& p : problems)
        run.warnings << p.text;
    if (line.a4) {
        const QString a4 = QString::fromLocal8Bit(*line.a4);
        const auto tenths = exercise::ParseA4Tenths(a4);
        if (!tenths) {
            run.error = QString::fromUtf8("--a4 : « %1 » n'est pas %2.").arg(a4, exercise::A4RangeText());
            return run;
        }
        settings.a4Tenths = *tenths;
    }
    if (line.temperament) {
        settings.temperament = QFile::decodeName(QByteArray::fromStdString(*line.temperament));
        const auto choice = exercise::MakeTuningChoice(settings);
        if (!choice.value) {
            run.error = QStringLiteral("--temperament : ") + choice.error;
            return run;
        }
        run.choice = choice.value;
    } else {
        run.choice = exercise::UsableTuningChoice(settings, run.warnings);
    }
    return run;
}

} // namespace app
