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

// Each value of the [accord] group: taken when it reads, else left at its default and said. An
// empty value is no value: the program writes an empty chord for none.
class TuningReader {
public:
    TuningReader(const QSettings& file, std::vector<TuningProblem>* problems) : m_file(file), m_problems(problems) { }

    /// `parse` gives the value from the file's text, or none; `refusal` holds %1 for the text
    /// quoted.
    template <typename T, typename Parse>
    void take(TuningProblem::Setting setting, const char* key, T& out, Parse parse, const QString& refusal) const
    {
        const QString value = m_file.value(QString::fromLatin1(key)).toString().trimmed();
        if (value.isEmpty())
            return;
        if (const std::optional<T> parsed = parse(value))
            out = *parsed;
        else if (m_problems)
            m_problems->push_back({setting, refusal.arg(quoted(value))});
    }

    void takeBool(TuningProblem::Setting setting, const char* key, bool& out, const char* what,
                  const char* instead) const
    {
        take(
            setting, key, out,
            [](const QString& text) {
                bool value = false;
                return read(QVariant(text), value) ? std::optional<bool>(value) : std::nullopt;
            },
            QStringLiteral("%1 enregistré %2 n'est ni true ni false : %3.")
                .arg(QString::fromUtf8(what), QStringLiteral("%1"), QString::fromUtf8(instead)));
    }

private:
    const QSettings& m_file;
    std::vector<TuningProblem>* m_problems;
};

// The beats a second in tenths, from 0 (none) to the most the exercise asks.
std::optional<int> beatsTenths(const QString& text)
{
    bool number = false;
    const double perSecond = text.toDouble(&number);
    if (!number || !std::isfinite(perSecond) || perSecond < 0 || perSecond * 10 > kMostBeatsTenths)
        return std::nullopt;
    return static_cast<int>(std::lround(perSecond * 10));
}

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
    using Setting = TuningProblem::Setting;
    const TuningReader reader(*file, problems);
    const auto accepted = [](bool (*usable)(const QString&)) {
        return [usable](const QString& text) { return usable(text) ? std::optional<QString>(text) : std::nullopt; };
    };
    reader.take(Setting::A4, kA4Setting, tuning.a4Tenths, ParseA4Tenths,
                QStringLiteral("Le LA enregistré %1 n'est pas %2 : le LA %3 Hz est pris à la place.")
                    .arg(QStringLiteral("%1"), A4RangeText(), A4Text(kDefaultA4Tenths, QLocale(QLocale::French))));
    reader.take(Setting::Temperament, kTemperamentSetting, tuning.temperament, accepted(savedTemperamentReads),
                QStringLiteral("Le tempérament enregistré %1 n'est ni un tempérament connu ni le chemin complet d'un "
                               "fichier Scala .scl : le tempérament égal est pris à la place."));
    reader.takeBool(Setting::FineSteps, kFineStepsSetting, tuning.fineSteps, "Le choix des pas fins",
                    "les pas ordinaires sont pris");
    reader.take(Setting::Chord, kChordSetting, tuning.chord,
                accepted([](const QString& text) { return FindChord(text).has_value(); }),
                QStringLiteral("L'accord tenu enregistré %1 n'est ni majeur, ni mineur, ni septieme : aucun accord "
                               "n'est tenu."));
    reader.take(Setting::Beats, kBeatsSetting, tuning.beatsTenths, beatsTenths,
                QStringLiteral("Les battements enregistrés %1 ne sont pas un nombre de 0 à %2 par seconde : aucun "
                               "battement n'est visé.")
                    .arg(QStringLiteral("%1"), QString::number(kMostBeatsTenths / 10)));
    reader.takeBool(Setting::BeatsWide, kBeatsWideSetting, tuning.beatsWide, "Le sens des battements",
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

// --- The daily practice's goal ------------------------------------------------------------------

namespace {

constexpr int kMostGoal = 500;
constexpr int kAnswersGoal = 20; // the default when the unit is answers

} // namespace

PracticeGoal loadPracticeGoal(const QString& path)
{
    PracticeGoal goal;
    if (!QFileInfo(path).isFile())
        return goal;
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return goal;
    const QString unit = file.value(QStringLiteral("practice/goal_unit")).toString();
    bool ok = false;
    const int amount = file.value(QStringLiteral("practice/goal_amount")).toInt(&ok);
    if (unit == QLatin1String("answers"))
        goal.unit = PracticeGoal::Unit::Answers;
    if (ok && amount >= 1 && amount <= kMostGoal)
        goal.amount = amount;
    else if (goal.unit == PracticeGoal::Unit::Answers)
        goal.amount = kAnswersGoal;
    return goal;
}

bool savePracticeGoal(const PracticeGoal& goal, const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings file(path, QSettings::IniFormat);
    file.setValue(QStringLiteral("practice/goal_unit"),
                  goal.unit == PracticeGoal::Unit::Answers ? QStringLiteral("answers") : QStringLiteral("minutes"));
    file.setValue(QStringLiteral("practice/goal_amount"), goal.amount);
    file.sync();
    return file.status() == QSettings::NoError;
}

} // namespace exercise
