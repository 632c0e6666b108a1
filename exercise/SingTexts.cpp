// The singing exercise's French words for what the listening layer reports.
#include "exercise/SingTexts.h"

#include <cmath>

namespace exercise {

namespace {

// Turns a capture failure into a French message and a frequency into a French note name. For a
// failure, the state picks the sentence, then cause() supplies the reason, which is inserted in
// brackets; names of ports and inputs pass through quoted() on the way. Nothing is kept between
// calls, so each result depends on the arguments alone.
QString quoted(const std::string& name) { return QStringLiteral("« %1 »").arg(QString::fromStdString(name)); }

QString cause(const listen::CaptureFailure& f)
{
    using listen::CaptureCause;
    switch (f.cause) {
    case CaptureCause::None: break;
    case CaptureCause::NoJackServer: return QStringLiteral("aucun serveur JACK ne tourne");
    case CaptureCause::ServerStopped: return QStringLiteral("le serveur JACK s'est arrêté ou a fermé le client");
    case CaptureCause::NoCapturePort: return QStringLiteral("le serveur JACK n'a aucun port de capture");
    case CaptureCause::PortMissing: return QStringLiteral("le port JACK %1 n'existe pas").arg(quoted(f.source));
    case CaptureCause::PortGone: return QStringLiteral("le port JACK écouté %1 a disparu").arg(quoted(f.source));
    case CaptureCause::SourceGone: return QStringLiteral("l'entrée écoutée %1 a disparu").arg(quoted(f.source));
    case CaptureCause::ClientRefused: return QStringLiteral("le serveur JACK refuse le client ou son port d'entrée");
    case CaptureCause::ConnectRefused:
        return QStringLiteral("le serveur refuse la connexion à %1").arg(quoted(f.source));
    case CaptureCause::LibraryStep: return QString::fromStdString(f.step);
    }
    // Reached when the cause is None: the library's own message serves as the reason, and an empty
    // result makes the caller leave the brackets out.
    return f.library.empty() ? QString() : QString::fromStdString(f.library);
}

} // namespace

QString CaptureFailureText(const listen::CaptureFailure& f)
{
    using listen::InputState;
    QString text;
    switch (f.state) {
    case InputState::Stopped:
    // Leaves before the cause is looked up, so these two states give an empty text even if the
    // failure carries a cause.
    case InputState::Running: return {};
    case InputState::NoServer:
        text = QStringLiteral("Aucun serveur de son ne répond : impossible d'écouter le micro. La question attend "
                              "son retour.");
        break;
    case InputState::NoDevice:
        text = QStringLiteral("Aucune entrée audio : branchez un micro ou choisissez une autre entrée dans « Son ». "
                              "La question attend.");
        break;
    case InputState::NoPermission:
        text = QStringLiteral("L'accès au micro est refusé : autorisez Sonavire à utiliser le micro.");
        break;
    case InputState::ServerGone:
        text = QStringLiteral("Le serveur de son s'est arrêté : l'écoute reprendra dès son retour.");
        break;
    case InputState::Failed: text = QStringLiteral("L'entrée audio n'a pas pu démarrer."); break;
    case InputState::Suspended:
        text = QStringLiteral("L'entrée audio ne donne plus de son (suspendue ou débranchée) : la question attend "
                              "qu'elle revienne.");
        break;
    // Returns the whole message at once, so no cause is added to it.
    case InputState::MonitorOnly:
        // Listening to it would judge what the loudspeakers play as if it were sung.
        return QStringLiteral("Aucun micro : l'entrée par défaut du serveur est le son des haut-parleurs, que "
                              "Sonavire n'écoute pas. Branchez un micro, ou choisissez une entrée dans « Son ».");
    }
    // The cause belongs to the first sentence, before its full stop: "… le micro (le serveur
    // refuse la connexion). La question attend son retour."
    const QString why = cause(f);
    if (!why.isEmpty()) {
        // Finds a full stop only where another sentence follows it; a message of one sentence has
        // no such match, and its cause goes before the final full stop instead.
        qsizetype stop = text.indexOf(QStringLiteral(". "));
        if (stop < 0)
            stop = text.endsWith(u'.') ? text.size() - 1 : text.size();
        text.insert(stop, QStringLiteral(" (%1)").arg(why));
    }
    return text;
}

QString NoteName(double hz, double a4Hz)
{
    static const char* const names[] = {"do", "do♯", "ré", "mi♭", "mi", "fa", "fa♯", "sol", "sol♯", "la", "si♭", "si"};
    // Written as negated comparisons so that NaN is refused along with zero and negative values,
    // before the division and the logarithm.
    if (!(hz > 0) || !(a4Hz > 0))
        return {};
    // Key 69 is the A at a4Hz, with twelve keys to the octave: 330 Hz against 440 gives 69 - 4.98,
    // rounded to 64.
    const auto key = static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / a4Hz)));
    // Key 64 gives 5 - 2 = 3 here and degree 4 below, hence "mi 3". The floor keeps keys below 0
    // in the right octave, where integer division would round towards zero.
    const int octave = static_cast<int>(std::floor(key / 12.0)) - 2;
    // In C++ the remainder of a negative key is negative or zero; adding 12 keeps the index within
    // 0 to 11, so key -1 gives 11, "si".
    const int degree = ((key % 12) + 12) % 12;
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(names[degree])).arg(octave);
}

} // namespace exercise
