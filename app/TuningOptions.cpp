// The command line's tuning options and the world a run starts in.
#include "app/TuningOptions.h"

namespace app {

namespace {

const QString kTuningSettings = QStringLiteral("tuning-settings");
const QString kA4 = QStringLiteral("a4");
const QString kTemperament = QStringLiteral("temperament");

} // namespace

void addTuningOptions(QCommandLineParser& parser)
{
    QStringList names;
    for (const exercise::BuiltInTemperament& t : exercise::BuiltInTemperaments())
        names << QString::fromUtf8(t.key);
    parser.addOptions({
        {kTuningSettings, QString::fromUtf8("Ouvre seulement la fenêtre « Sonavire — Accord » : diapason, tempérament "
                                            "et pas fins, gardés pour les démarrages suivants.")},
        {kA4,
         QString::fromUtf8("Le diapason de cette séance : le LA en hertz, de 380 à 480, au dixième près "
                           "(par exemple 415 ou 442,5)."),
         QStringLiteral("HZ")},
        {kTemperament,
         QString::fromUtf8("Le tempérament de cette séance : ") + names.join(QStringLiteral(", "))
             + QString::fromUtf8(", ou un fichier de gamme Scala .scl."),
         QStringLiteral("NOM")},
    });
}

bool tuningSettingsOnly(const QCommandLineParser& parser) { return parser.isSet(kTuningSettings); }

TuningRun tuningForRun(const QCommandLineParser& parser, const QString& settingsPath)
{
    TuningRun run;
    ui::TuningSettings settings = ui::loadTuningSettings(settingsPath);
    if (parser.isSet(kA4)) {
        const auto tenths = exercise::ParseA4Tenths(parser.value(kA4));
        if (!tenths) {
            run.error = QString::fromUtf8("--a4 : « %1 » n'est pas un diapason de 380 à 480 Hz au dixième près.")
                            .arg(parser.value(kA4));
            return run;
        }
        settings.a4Tenths = *tenths;
    }
    const bool temperamentAsked = parser.isSet(kTemperament);
    if (temperamentAsked)
        settings.temperament = parser.value(kTemperament);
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
