// The options' table and the one parse of the command line, through Qt's parser.
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <string_view>
#include <variant>

namespace app {

namespace {

using Field = std::variant<bool CommandLine::*, std::optional<std::string> CommandLine::*>;

struct Row {
    const char* shortName; ///< nullptr: none
    const char* name;
    const char* description;
    const char* valueName; ///< nullptr: the option takes no value
    Field field;
};

const Row kRows[] = {
    {"h", "help", "Affiche cette aide et quitte.", nullptr, &CommandLine::help},
    {"v", "version", "Affiche la version et quitte.", nullptr, &CommandLine::version},
    {nullptr, "list-midi-outputs", "Affiche les sorties MIDI disponibles et quitte.", nullptr,
     &CommandLine::listOutputs},
    {nullptr, "midi-output",
     "La sortie MIDI : « synth » pour le synthétiseur intégré, « none » pour aucune, ou un port "
     "système par son numéro ou une partie de son nom.",
     "NOM", &CommandLine::midiOutput},
    {nullptr, "soundfont", "La banque de sons General MIDI du synthétiseur intégré.", "FICHIER",
     &CommandLine::soundfont},
    {nullptr, "audio-driver", "Le pilote audio du synthétiseur intégré (pulseaudio, alsa, jack...).", "NOM",
     &CommandLine::audioDriver},
    {nullptr, "audio-file", "Le synthétiseur intégré joue dans ce fichier WAV, en temps réel, au lieu de la carte son.",
     "FICHIER.wav", &CommandLine::audioFile},
    {nullptr, "midi-log",
     "Ajoute chaque message MIDI envoyé à ce fichier : millisecondes depuis le départ, puis ses octets en "
     "hexadécimal.",
     "FICHIER", &CommandLine::midiLog},
    {nullptr, "no-calibration",
     "Le synthétiseur intégré joue les notes de la banque de sons telles quelles, sans correction de justesse.",
     nullptr, &CommandLine::noCalibration},
    {nullptr, "all-exercises",
     "Active les quatorze boutons de question et les trois entrées de menu désactivés d'ordinaire.", nullptr,
     &CommandLine::allExercises},
    {nullptr, "progress", "Ouvre seulement la fenêtre des progrès, sans sortie MIDI.", nullptr, &CommandLine::progress},
    {nullptr, "sound-settings",
     "Ouvre seulement la boîte de dialogue « Son » : sortie MIDI, banque de sons et pilote audio, gardés pour "
     "les démarrages suivants.",
     nullptr, &CommandLine::soundSettings},
    {nullptr, "sing", "Ouvre seulement la fenêtre « Chanter ou jouer » : chanter ou jouer l'intervalle au micro.",
     nullptr, &CommandLine::sing},
    {nullptr, "practice", "Ouvre seulement « Entraînement du jour ».", nullptr, &CommandLine::practice},
    {nullptr, "tuning-settings",
     "Ouvre seulement la fenêtre « Sonavire — Accord » : diapason, tempérament et pas fins, gardés pour les "
     "démarrages suivants.",
     nullptr, &CommandLine::tuningSettings},
    {nullptr, "a4",
     "Le diapason de cette séance : le LA en hertz, de 380 à 480, au dixième près (par exemple 415 ou "
     "442,5).",
     "HZ", &CommandLine::a4},
    {nullptr, "temperament",
     "Le tempérament de cette séance : egal, juste, pythagoricien, mesotonique-1/4, mesotonique-1/6, "
     "werckmeister3, kirnberger3, vallotti, young, ou un fichier de gamme Scala .scl.",
     "NOM", &CommandLine::temperament},
    {nullptr, "score",
     "Ouvre seulement la fenêtre « Sonavire — Partition » sur ce fichier MIDI ou MusicXML (vide : sur aucun) : "
     "chanter une partie, chaque note jugée juste dans son harmonie.",
     "FICHIER", &CommandLine::score},
};

// Qt's own options, which QApplication takes out of the command line once it starts (a
// QCoreApplication does not): accepted here, hidden from the help, with one dash as Qt writes them.
constexpr const char* kQtOptionsWithValue[] = {"platform",        "platformpluginpath",
                                               "platformtheme",   "plugin",
                                               "qwindowgeometry", "qwindowicon",
                                               "qwindowtitle",    "display",
                                               "geometry",        "name",
                                               "title",           "style",
                                               "stylesheet",      "session",
                                               "qmljsdebugger",   "visual"};
constexpr const char* kQtSwitches[] = {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"};

QCommandLineOption option(const Row& row)
{
    QStringList names;
    if (row.shortName)
        names << QString::fromLatin1(row.shortName);
    names << QString::fromLatin1(row.name);
    return QCommandLineOption(names, QString::fromUtf8(row.description),
                              row.valueName ? QString::fromLatin1(row.valueName) : QString());
}

QCommandLineOption qtOption(const char* name, bool takesValue)
{
    QCommandLineOption option(QString::fromLatin1(name), QString(), takesValue ? QStringLiteral("valeur") : QString());
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

void addOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Sonavire : apprendre à accorder les intervalles à l'oreille."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Row& row : kRows)
        parser.addOption(option(row));
    for (const char* name : kQtOptionsWithValue)
        parser.addOption(qtOption(name, true));
    for (const char* name : kQtSwitches)
        parser.addOption(qtOption(name, false));
}

// Qt's parser works on text; a byte that is not part of a UTF-8 character travels through it as
// a lone low surrogate U+DC80..U+DCFF, which no UTF-8 text can hold, and becomes that very byte
// again afterwards.
constexpr char16_t kEscapedByte = 0xDC00;

/// The length of the well-formed UTF-8 character at `at`, 0 when there is none.
std::size_t utf8Length(std::string_view bytes, std::size_t at)
{
    const auto byte
        = [&](std::size_t i) { return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0u; };
    const auto continuation
        = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) { return byte(i) >= low && byte(i) <= high; };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong form (E0) and no surrogate (ED).
        const bool second = lead == 0xE0   ? continuation(1, 0xA0)
                            : lead == 0xED ? continuation(1, 0x80, 0x9F)
                                           : continuation(1);
        return second && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong form (F0) and nothing past U+10FFFF (F4).
        const bool second = lead == 0xF0   ? continuation(1, 0x90)
                            : lead == 0xF4 ? continuation(1, 0x80, 0x8F)
                                           : continuation(1);
        return second && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

QString escapedText(std::string_view bytes)
{
    QString text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = utf8Length(bytes, at);
        if (length == 0) {
            text += QChar(static_cast<char16_t>(kEscapedByte + static_cast<unsigned char>(bytes[at])));
            ++at;
        } else {
            text += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length));
            at += length;
        }
    }
    return text;
}

std::string bytesOf(const QString& text)
{
    std::string bytes;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (unit >= kEscapedByte + 0x80 && unit <= kEscapedByte + 0xFF) {
            bytes += text.mid(runStart, i - runStart).toStdString();
            bytes += static_cast<char>(unit - kEscapedByte);
            runStart = i + 1;
        }
    }
    bytes += text.mid(runStart).toStdString();
    return bytes;
}

/// A text for the user's eyes: the bytes that are not UTF-8 as replacement characters.
QString readable(const QString& text)
{
    const std::string bytes = bytesOf(text);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

CommandLine CommandLine::parse(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << escapedText(argv[i]);
    QCommandLineParser parser;
    addOptions(parser);
    CommandLine line;
    if (!parser.parse(arguments)) {
        line.error = readable(parser.errorText());
        return line;
    }
    for (const Row& row : kRows) {
        const QString name = QString::fromLatin1(row.name);
        if (const auto* flag = std::get_if<bool CommandLine::*>(&row.field))
            line.*(*flag) = parser.isSet(name);
        else if (parser.isSet(name))
            line.*std::get<std::optional<std::string> CommandLine::*>(row.field) = bytesOf(parser.value(name));
    }
    for (const QString& word : parser.positionalArguments())
        line.unexpected << readable(word);
    return line;
}

bool CommandLine::textOnly() const
{
    return help || version || listOutputs || !error.isEmpty() || !unexpected.isEmpty();
}

void showHelp()
{
    QCommandLineParser parser;
    addOptions(parser);
    parser.showHelp(0);
}

} // namespace app
