// The words of the sound's failures, in French, each with what to do.
#include "ui/SoundWords.h"

#include <algorithm>

namespace ui {

namespace {

const QString kInSoundDialog = QStringLiteral(" dans la boîte « Son »");

QString quoted(const std::string& text) { return QStringLiteral("« %1 »").arg(QString::fromStdString(text)); }

QString driverName(const std::string& driverId)
{
    for (const sound::AudioDriverChoice& choice : sound::audioDriverChoices()) {
        if (choice.id == driverId)
            return QString::fromStdString(choice.name);
    }
    return QString::fromStdString(driverId);
}

} // namespace

QString driverStateText(const sound::DriverState& state, const std::string& driverId)
{
    using sound::DriverFault;
    if (state.works)
        return {};
    switch (state.fault) {
    case DriverFault::None: return {};
    case DriverFault::PulseNotStarted: return QStringLiteral("PulseAudio n'a pas pu démarrer dans Sonavire.");
    case DriverFault::NoSoundServer:
        return QStringLiteral(
            "Aucun serveur de son (PulseAudio ou PipeWire) ne répond : démarrez-le, ou choisissez ALSA.");
    case DriverFault::CardBusy:
        return QStringLiteral("La carte son est occupée par un autre programme : choisissez PulseAudio ou PipeWire, "
                              "ou fermez ce programme.");
    case DriverFault::NoCard:
        return QStringLiteral("Aucune carte son ALSA ne s'ouvre : branchez-en une, ou choisissez PulseAudio ou "
                              "PipeWire.");
    case DriverFault::NoJackServer:
        return QStringLiteral("Aucun serveur JACK ne tourne : démarrez-le (par exemple avec qjackctl), ou choisissez "
                              "PulseAudio ou PipeWire.");
    case DriverFault::Unknown: break;
    }
    return QStringLiteral("Le pilote audio %1 n'existe pas dans Sonavire : choisissez-en un autre%2.")
        .arg(quoted(driverId), kInSoundDialog);
}

QString silenceCauseText(const sound::SilenceCause& cause)
{
    using Kind = sound::SilenceCause::Kind;
    switch (cause.kind) {
    case Kind::NoOutputAsked:
        return QStringLiteral("Aucune sortie n'est demandée (« none ») : choisissez une sortie%1.").arg(kInSoundDialog);
    case Kind::NoSoundfont:
        return QStringLiteral("Aucune banque de sons General MIDI n'est installée : installez le paquet "
                              "timgm6mb-soundfont, ou choisissez une banque de sons%1.")
            .arg(kInSoundDialog);
    case Kind::SoundfontMissing:
        return QStringLiteral("La banque de sons %1 est introuvable : choisissez-en une autre%2.")
            .arg(quoted(cause.subject), kInSoundDialog);
    case Kind::NotASoundfont:
        return QStringLiteral("Le fichier %1 n'est pas une banque de sons lisible : choisissez-en une autre%2.")
            .arg(quoted(cause.subject), kInSoundDialog);
    case Kind::DriverUnknown:
        return QStringLiteral("Le pilote audio %1 ne peut pas jouer ici : choisissez un autre pilote audio%2.")
            .arg(quoted(cause.subject), kInSoundDialog);
    case Kind::DriverDown:
        return driverName(cause.subject) + QStringLiteral(" : ") + driverStateText(cause.driver, cause.subject);
    case Kind::SynthFailed:
        return QStringLiteral("Le synthétiseur intégré n'a pas pu démarrer : choisissez un autre pilote audio ou une "
                              "autre banque de sons%1.")
            .arg(kInSoundDialog);
    case Kind::NoExternalSynth:
        return QStringLiteral("Aucun synthétiseur externe n'est branché (ports MIDI du système : aucun qui sonne).");
    case Kind::PortAbsent:
        return QStringLiteral("La sortie MIDI %1 est absente : rebranchez-la, ou choisissez une autre sortie%2.")
            .arg(quoted(cause.subject), kInSoundDialog);
    case Kind::PortRefuses:
        return QStringLiteral("La sortie MIDI %1 ne s'ouvre pas : choisissez une autre sortie%2.")
            .arg(quoted(cause.subject), kInSoundDialog);
    }
    return {};
}

QStringList silenceCauseTexts(const std::vector<sound::SilenceCause>& causes)
{
    QStringList texts;
    for (const sound::SilenceCause& cause : causes)
        texts << silenceCauseText(cause);
    return texts;
}

QString silenceHeadline(const std::vector<sound::SilenceCause>& causes)
{
    using Kind = sound::SilenceCause::Kind;
    if (causes.empty())
        return {};
    const sound::SilenceCause& first = causes.front();
    if (first.kind != Kind::DriverDown)
        return silenceCauseText(first);
    // Every audio driver was tried and none plays: what is missing is a sound server.
    const auto down = [](const sound::SilenceCause& c) { return c.kind == Kind::DriverDown; };
    if (std::count_if(causes.begin(), causes.end(), down) > 1)
        return QStringLiteral(
            "Aucun serveur de son ne répond (PulseAudio ou PipeWire) et aucune carte son ne s'ouvre : "
            "démarrez le serveur de son du bureau, puis enregistrez la boîte « Son ».");
    return driverStateText(first.driver, first.subject);
}

} // namespace ui
