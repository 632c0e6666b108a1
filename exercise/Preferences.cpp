// The musician's settings kept between runs, in one INI file.
#include "exercise/Preferences.h"

#include "exercise/Chords.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <memory>
#include <variant>

namespace exercise {

namespace {

using Member = std::variant<QString Preferences::*, bool Preferences::*>;

struct Field {
    const char* key; ///< the key in the file, as earlier versions wrote it
    Member member;
};

// The keys keep their French names: a user may read and edit the file.
const Field kFields[] = {
    {"son/sortie_midi", &Preferences::midiOutput},
    {"son/banque_de_sons", &Preferences::soundfont},
    {"son/pilote_audio", &Preferences::audioDriver},
    {"son/entree", &Preferences::audioInput},
    {"exercices/tous_les_exercices", &Preferences::allExercises},
    {"chant/reference_tenue", &Preferences::singReferenceHeld},
};

// QSettings' INI file gives back every value as text: a value that does not read as the
// field's kind leaves the default, rather than a "maybe" read as false or 0.
bool read(const QVariant& value, QString& out)
{
    out = value.toString();
    return true;
}

bool read(const QVariant& value, bool& out)
{
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        out = true;
    else if (text == QLatin1String("false") || text == QLatin1String("0"))
        out = false;
    else
        return false;
    return true;
}

// The file as it stands, or none when it is missing or unreadable.
std::unique_ptr<const QSettings> openToRead(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    auto file = std::make_unique<const QSettings>(path, QSettings::IniFormat);
    if (file->status() != QSettings::NoError)
        return nullptr;
    return file;
}

// The file to change, its folder made; none when the folder cannot be.
std::unique_ptr<QSettings> openToWrite(const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool written(QSettings& file)
{
    file.sync();
    return file.status() == QSettings::NoError;
}

// ---- The [accord] group --------------------------------------------------------------------

const char* const kA4Setting = "accord/la_hz";
const char* const kTemperamentSetting = "accord/temperament";
const char* const kFineStepsSetting = "accord/pas_fins";
const char* const kChordSetting = "accord/accord_tenu";
const char* const kBeatsSetting = "accord/battements";
const char* const kBeatsWideSetting = "accord/battements_large";

// A value of the file as a sentence quotes it: one line, not too long.
QString quoted(const QString& value)
{
    QString shown = value.simplified();
    if (shown.size() > 40)
        shown = shown.first(40) + QStringLiteral("…");
    return QStringLiteral("« ") + shown + QStringLiteral(" »");
}

// A temperament the file may name: a built-in one, or a Scala file by its absolute path, so that
// what is read never depends on the folder the program was started from.
bool savedTemperamentReads(const QString& temperament)
{
    if (FindTemperament(temperament))
        return true;
    return QDir::isAbsolutePath(temperament) && temperament.endsWith(QStringLiteral(".scl"), Qt::CaseInsensitive);
}

class TuningReader {
public:
    TuningReader(const QSettings& file, std::vector<TuningProblem>* problems) : m_file(file), m_problems(problems) { }

    // The value of a key, none when the key is absent.
    std::optional<QString> text(const char* key) const
    {
        const QVariant value = m_file.value(QString::fromLatin1(key));
        if (!value.isValid())
            return std::nullopt;
        return value.toString().trimmed();
    }

    void refuse(TuningProblem::Setting setting, const QString& sentence) const
    {
        if (m_problems)
            m_problems->push_back({setting, sentence});
    }

    void readBool(TuningProblem::Setting setting, const char* key, bool& out, const char* what,
                  const char* instead) const
    {
        const auto value = text(key);
        if (value && !read(QVariant(*value), out)) {
            refuse(setting, QStringLiteral("%1 enregistré %2 n'est ni true ni false : %3.")
                                .arg(QString::fromUtf8(what), quoted(*value), QString::fromUtf8(instead)));
        }
    }

private:
    const QSettings& m_file;
    std::vector<TuningProblem>* m_problems;
};

} // namespace

QString preferencesPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("sonavire/sonavire.conf"));
}

Preferences loadPreferences(const QString& path)
{
    Preferences preferences;
    const auto file = openToRead(path);
    if (!file)
        return preferences;
    for (const Field& field : kFields) {
        const QVariant value = file->value(QString::fromLatin1(field.key));
        if (!value.isValid())
            continue;
        std::visit(
            [&](auto member) {
                auto parsed = preferences.*member;
                if (read(value, parsed))
                    preferences.*member = parsed;
            },
            field.member);
    }
    return preferences;
}

bool savePreferences(const Preferences& preferences, const QString& path)
{
    const auto file = openToWrite(path);
    if (!file)
        return false;
    for (const Field& field : kFields)
        std::visit([&](auto member) { file->setValue(QString::fromLatin1(field.key), preferences.*member); },
                   field.member);
    return written(*file);
}

TuningPreferences loadTuningPreferences(const QString& path, std::vector<TuningProblem>* problems)
{
    TuningPreferences tuning;
    const auto file = openToRead(path);
    if (!file)
        return tuning;
    const TuningReader reader(*file, problems);
    if (const auto a4 = reader.text(kA4Setting)) {
        if (const auto tenths = ParseA4Tenths(*a4)) {
            tuning.a4Tenths = *tenths;
        } else {
            reader.refuse(TuningProblem::Setting::A4,
                          QStringLiteral("Le LA enregistré %1 n'est pas %2 : le LA %3 Hz est pris à la place.")
                              .arg(quoted(*a4), A4RangeText(), A4Text(kDefaultA4Tenths, QLocale(QLocale::French))));
        }
    }
    if (const auto temperament = reader.text(kTemperamentSetting); temperament && !temperament->isEmpty()) {
        if (savedTemperamentReads(*temperament)) {
            tuning.temperament = *temperament;
        } else {
            reader.refuse(TuningProblem::Setting::Temperament,
                          QStringLiteral("Le tempérament enregistré %1 n'est ni un tempérament connu ni le chemin "
                                         "complet d'un fichier Scala .scl : le tempérament égal est pris à la place.")
                              .arg(quoted(*temperament)));
        }
    }
    reader.readBool(TuningProblem::Setting::FineSteps, kFineStepsSetting, tuning.fineSteps, "Le choix des pas fins",
                    "les pas ordinaires sont pris");
    if (const auto chord = reader.text(kChordSetting); chord && !chord->isEmpty()) {
        if (FindChord(*chord)) {
            tuning.chord = *chord;
        } else {
            reader.refuse(TuningProblem::Setting::Chord,
                          QStringLiteral("L'accord tenu enregistré %1 n'est ni majeur, ni mineur, ni septieme : aucun "
                                         "accord n'est tenu.")
                              .arg(quoted(*chord)));
        }
    }
    if (const auto beats = reader.text(kBeatsSetting)) {
        bool number = false;
        const double perSecond = beats->toDouble(&number);
        if (number && std::isfinite(perSecond) && perSecond >= 0 && perSecond * 10 <= kMostBeatsTenths) {
            tuning.beatsTenths = static_cast<int>(std::lround(perSecond * 10));
        } else {
            reader.refuse(TuningProblem::Setting::Beats,
                          QStringLiteral("Les battements enregistrés %1 ne sont pas un nombre de 0 à %2 par seconde : "
                                         "aucun battement n'est visé.")
                              .arg(quoted(*beats))
                              .arg(kMostBeatsTenths / 10));
        }
    }
    reader.readBool(TuningProblem::Setting::BeatsWide, kBeatsWideSetting, tuning.beatsWide, "Le sens des battements",
                    "les battements visés sont plus étroits que purs");
    return tuning;
}

bool saveTuningPreferences(const TuningPreferences& tuning, const QString& path)
{
    const auto file = openToWrite(path);
    if (!file)
        return false;
    file->setValue(kA4Setting, A4FileText(tuning.a4Tenths));
    file->setValue(kTemperamentSetting, tuning.temperament);
    file->setValue(kFineStepsSetting, tuning.fineSteps);
    file->setValue(kChordSetting, tuning.chord);
    file->setValue(kBeatsSetting, QStringLiteral("%1.%2").arg(tuning.beatsTenths / 10).arg(tuning.beatsTenths % 10));
    file->setValue(kBeatsWideSetting, tuning.beatsWide);
    return written(*file);
}

} // namespace exercise
